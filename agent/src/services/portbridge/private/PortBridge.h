#pragma once

#include <arvolt/service/Service.h>

namespace arvolt {

// The remote-access tunnel service; the bundle creates PortBridgePrivate.
class PortBridge : public Service
{
public:
    explicit PortBridge(Poco::Logger& logger) : Service(logger) {}
};

} // namespace arvolt
