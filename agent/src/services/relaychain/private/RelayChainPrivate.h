#pragma once

#include "IDaduruzObject.h"
#include "RelayChainOptions.h"

#include <arvolt/service/ServiceStatusHelper.h>

#include <memory>

namespace Poco {
class Logger;
}

namespace arvolt {

struct ServiceArgs;

namespace core {
namespace serialization {
class INode;
}
namespace streamcore {
class StreamRepository;
}
} // namespace core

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
