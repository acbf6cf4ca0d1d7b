#pragma once

#include "Converter.h"

#include <arvolt/service/Service.h>
#include <arvolt/service/StreamTypeManager.h>

#include <memory>

namespace arvolt {

// The service of both Parcelwire types; its node's Type picks the converter.
class ParcelwireComponent : public Service
{
public:
    explicit ParcelwireComponent(Poco::Logger& logger);
    ~ParcelwireComponent() override;

    // "Unknown component type" for a Type other than the two; a failed build keeps the previous converter.
    void init(INode const& node, ServiceArgs const& args) override;
    void shutdown() override;
    void serialize(INode& node) const override;

private:
    Poco::Logger& logger_;
    std::unique_ptr<parcelwire::Converter> converter_;
};

// The components declare no stream types.
class ParcelwireComponentStreamTypeManager : public StreamTypeManager
{
};

} // namespace arvolt
