#pragma once

#include <string>

namespace arvolt {

// Hands out MQTT client ids per agent and server URI, shared by every connector in the process:
// the first instance keeps the agent's UUID, a further one gets UUID + "." + its instance name, so
// that two instances on one broker do not take over each other's session.
class ClientIdRegistry
{
public:
    static std::string acquire(std::string const& agentId, std::string const& serverURI,
                               std::string const& instanceName);
    static void release(std::string const& agentId, std::string const& serverURI,
                        std::string const& instanceName);
};

} // namespace arvolt
