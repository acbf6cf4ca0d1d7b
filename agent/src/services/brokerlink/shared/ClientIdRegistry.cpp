#include "ClientIdRegistry.h"

#include <map>
#include <mutex>
#include <utility>

namespace arvolt {

namespace {

std::mutex registryMutex;
// (agent, server URI) -> the instance that holds the plain agent id, and every user.
struct Entry
{
    std::string holder;
    std::map<std::string, int> users;
};
std::map<std::pair<std::string, std::string>, Entry> registry;

} // namespace

std::string ClientIdRegistry::acquire(std::string const& agentId, std::string const& serverURI,
                                      std::string const& instanceName)
{
    std::lock_guard<std::mutex> lock(registryMutex);
    Entry& entry = registry[{agentId, serverURI}];
    ++entry.users[instanceName];
    if (entry.holder.empty() || entry.holder == instanceName) {
        entry.holder = instanceName;
        return agentId;
    }
    return agentId + "." + instanceName;
}

void ClientIdRegistry::release(std::string const& agentId, std::string const& serverURI,
                               std::string const& instanceName)
{
    std::lock_guard<std::mutex> lock(registryMutex);
    auto const found = registry.find({agentId, serverURI});
    if (found == registry.end()) {
        return;
    }
    Entry& entry = found->second;
    auto const user = entry.users.find(instanceName);
    if (user != entry.users.end() && --user->second == 0) {
        entry.users.erase(user);
    }
    if (entry.users.empty()) {
        registry.erase(found);
    } else if (entry.users.count(entry.holder) == 0) {
        // The plain id stays taken until its holder's session is gone; a later first instance takes it.
        entry.holder.clear();
    }
}

} // namespace arvolt
