#pragma once

#include <Poco/BasicEvent.h>

namespace Poco {
namespace OSP {

// Events about the framework as a whole; the host fires them, bundles listen.
class SystemEvents
{
public:
    enum EventKind { EV_SYSTEM_STARTED = 0, EV_SYSTEM_SHUTTING_DOWN = 1 };

    Poco::BasicEvent<EventKind> systemStarted;
    Poco::BasicEvent<EventKind> systemShuttingDown;
};

} // namespace OSP
} // namespace Poco
