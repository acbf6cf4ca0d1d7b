/*
 * Decides which connector instance may use the plain agent id on a broker endpoint, and counts the
 * uses so that the id can be freed. A server URI is first reduced to protocol, resolved address
 * and port, so that different spellings meet in one registry entry. acquire counts the user and
 * returns the plain or the suffixed id; release must be called once for each acquire with the same
 * arguments. The registry is process-wide and changes only under registryMutex.
 */
#include "ClientIdRegistry.h"

#include <Poco/String.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

namespace arvolt {

namespace {

std::mutex registryMutex;
// (agent, endpoint) -> the instance that holds the plain agent id, and every user by (instance, URI).
struct Entry
{
    std::string holder;
    // The count lets one instance acquire the same URI several times; the user goes only when it
    // falls to 0.
    std::map<std::pair<std::string, std::string>, int> users;

    // The holder may be using several URIs of this endpoint, so the plain id is kept while one of
    // them remains.
    bool holderUses() const
    {
        return std::any_of(users.begin(), users.end(),
                           [&](auto const& user) { return user.first.first == holder; });
    }
};
std::map<std::pair<std::string, std::string>, Entry> registry;

std::string protocolOf(std::string const& scheme)
{
    if (scheme.empty() || scheme == "mqtt")
        return "tcp";
    if (scheme == "mqtts" || scheme == "tls")
        return "ssl";
    return scheme;
}

std::string defaultPort(std::string const& protocol)
{
    if (protocol == "ssl")
        return "8883";
    if (protocol == "ws")
        return "80";
    if (protocol == "wss")
        return "443";
    return "1883";
}

// IPv4 before IPv6, as the client library picks; the host itself when it does not resolve.
std::string resolved(std::string const& host)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type getaddrinfo would list each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
        return host;
    // The first result stands when the loop finds no IPv4 address.
    addrinfo const* chosen = found;
    for (addrinfo const* each = found; each != nullptr; each = each->ai_next) {
        if (each->ai_family == AF_INET) {
            chosen = each;
            break;
        }
    }
    char text[INET6_ADDRSTRLEN] = {};
    std::string address = host;
    if (chosen->ai_family == AF_INET) {
        auto const* in = reinterpret_cast<sockaddr_in const*>(chosen->ai_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text)) != nullptr)
            address = text;
    } else if (chosen->ai_family == AF_INET6) {
        auto const* in = reinterpret_cast<sockaddr_in6 const*>(chosen->ai_addr);
        // The brackets keep the colons of an IPv6 address apart from the one before the port.
        if (inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof(text)) != nullptr)
            address = std::string("[") + text + "]";
    }
    freeaddrinfo(found);
    return address;
}

} // namespace

std::string ClientIdRegistry::endpointOf(std::string const& serverURI)
{
    std::size_t const schemeEnd = serverURI.find("://");
    std::string const scheme =
        schemeEnd == std::string::npos ? std::string() : Poco::toLower(serverURI.substr(0, schemeEnd));
    std::size_t start = schemeEnd == std::string::npos ? 0 : schemeEnd + 3;
    // The user information ends at the last '@' (it may hold '/', '?' and '#').
    std::size_t const at = serverURI.rfind('@');
    // An '@' before the start would lie in the scheme part and is not taken as the end of user
    // information.
    if (at != std::string::npos && at >= start)
        start = at + 1;
    // find_first_of gives npos when nothing follows the authority; the minimum turns that into the
    // string's length.
    std::size_t const end = std::min(serverURI.find_first_of("/?#", start), serverURI.size());
    std::string const authority = Poco::toLower(serverURI.substr(start, end - start));

    std::string host = authority;
    std::string port;
    // In "[::1]:1883" the bracket closes at index 4, so the host is the 3 characters "::1" and the
    // port is what follows "]:". Searching for the last colon alone would split an address given
    // without a port.
    if (!authority.empty() && authority[0] == '[') {
        std::size_t const close = authority.find(']');
        host = authority.substr(1, close == std::string::npos ? std::string::npos : close - 1);
        if (close != std::string::npos && close + 1 < authority.size() && authority[close + 1] == ':')
            port = authority.substr(close + 2);
    } else if (std::size_t const colon = authority.rfind(':'); colon != std::string::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    std::string const protocol = protocolOf(scheme);
    if (port.empty())
        port = defaultPort(protocol);
    return protocol + "://" + resolved(host) + ":" + port;
}

std::string ClientIdRegistry::acquire(std::string const& agentId, std::string const& serverURI,
                                      std::string const& instanceName)
{
    // Resolved before the lock is taken, since a slow name lookup would otherwise hold up every
    // other acquire and release.
    std::string const endpoint = endpointOf(serverURI);
    std::lock_guard<std::mutex> lock(registryMutex);
    // Creates an entry with an empty holder on first use of this agent and endpoint.
    Entry& entry = registry[{agentId, endpoint}];
    ++entry.users[{instanceName, serverURI}];
    // If "a" comes first it gets the plain id, now and on later calls while it is the holder; "b"
    // gets the id followed by ".b".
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
    // The endpoint the URI resolved to at acquire, which a later resolution need not repeat.
    for (auto found = registry.begin(); found != registry.end(); ++found) {
        if (found->first.first != agentId)
            continue;
        Entry& entry = found->second;
        auto const user = entry.users.find({instanceName, serverURI});
        // Other endpoints of the same agent are passed over until one lists this instance and URI;
        // if none does, the call changes nothing.
        if (user == entry.users.end())
            continue;
        if (--user->second == 0)
            entry.users.erase(user);
        if (entry.users.empty()) {
            // Erasing invalidates both found and entry, so neither may be used afterwards; the
            // return below ends the loop before its increment.
            registry.erase(found);
        } else if (!entry.holderUses()) {
            // The plain id stays taken until its holder's session is gone; a later first instance takes it.
            entry.holder.clear();
        }
        return;
    }
}

} // namespace arvolt
