#pragma once

#include "IDaduruzObject.h"
#include "RelayChainOptions.h"

#include <arvolt/service/ServiceForward.h>
#include <arvolt/service/ServiceStatusHelper.h>

#include <memory>

namespace arvolt {

class RelayChainPrivate
{
public:
    explicit RelayChainPrivate(Poco::Logger& logger);
    ~RelayChainPrivate();

    void init(core::serialization::INode const& node, ServiceArgs const& args);
    void shutdown();

private:
    Poco::Logger& logger_;
    std::unique_ptr<IDaduruzObject> role_;
    core::streamcore::StreamRepository* streams_ = nullptr;
    ServiceStatusHelper status_;
};

} // namespace arvolt
