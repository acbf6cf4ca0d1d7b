#pragma once

#include <string>

namespace arvolt {

// Hands out MQTT client ids per agent and broker endpoint, shared by every connector in the process:
// the first instance keeps the agent's UUID, a further one gets UUID + "." + its instance name, so
// that two instances on one broker do not take over each other's session, however their server
// URIs spell it.
class ClientIdRegistry
{
public:
    static std::string acquire(std::string const& agentId, std::string const& serverURI,
                               std::string const& instanceName);
    // With the server URI given to acquire.
    static void release(std::string const& agentId, std::string const& serverURI,
                        std::string const& instanceName);

    // The broker endpoint a server URI names: "<protocol>://<address>:<port>", the protocol of the
    // scheme ("tcp" for tcp and mqtt, "ssl" for ssl, mqtts and tls), the address the host resolves
    // to (IPv4 first, as the client library connects; the host in lower case when it does not
    // resolve) and the port, the scheme's default when none is given. User information is left out.
    static std::string endpointOf(std::string const& serverURI);
};

} // namespace arvolt
