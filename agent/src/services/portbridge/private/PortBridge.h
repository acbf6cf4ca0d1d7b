#pragma once

#include <arvolt/service/NativeMethodService.h>

namespace arvolt {

// The remote-access tunnel service; the bundle creates PortBridgePrivate.
class PortBridge : public NativeMethodService
{
public:
    using NativeMethodService::NativeMethodService;
};

} // namespace arvolt
