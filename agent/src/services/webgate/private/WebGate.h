#pragma once

#include <arvolt/service/ForwardingService.h>

#include <memory>

namespace arvolt {

class WebGatePrivate;

// The agent's HTTP(S) server over the stream repositories: the stream API under the service root
// and static files from a web page folder, on one port with its own thread pool. It publishes no
// members and no status.
class WebGate : public ForwardingService<WebGatePrivate>
{
public:
    // init reads the configuration and starts the server, replacing a running one.
    using ForwardingService::ForwardingService;
};

} // namespace arvolt
