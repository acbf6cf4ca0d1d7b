#pragma once

#include "BufferedStreamStatsFactory.h"

#include <arvolt/serialization/NodeRef.h>
#include <arvolt/service/ServiceForward.h>

#include <string>

namespace arvolt {

// Makes downcounters from a "Downcounter" element: "Name", "Initial" (a number with "," as
// thousands separator, or "current" for the storage's waiting count) and "StreamClass".
class NotifiedDowncounterFactory : public BufferedStreamStatsFactory
{
public:
    NotifiedDowncounterFactory(Poco::Logger& logger, std::string const& name, std::string const& initial,
                               std::string const& streamClass);
    NotifiedDowncounterFactory(Poco::Logger& logger, core::serialization::NodeRef node);

    // std::invalid_argument for an unknown stream class.
    void checkParams() const;
    BufferedStreamStats* create(std::weak_ptr<StreamStorage> storage) const override;

    std::string const& name() const;

private:
    std::string name_;
    std::string initial_;
    std::string streamClass_;
};

} // namespace arvolt
