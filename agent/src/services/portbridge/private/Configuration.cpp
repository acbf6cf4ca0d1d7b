/*
 * Turns the service's configuration node into two plain records, ConfigOptions and ConnectOptions,
 * which the getters then lend out by reference. Parsing goes down the tree: the service node, then
 * its WebTunnelAgentOptions child, then the security context inside that. A missing mandatory node
 * or CA path ends in a ServiceInitException, while settings with a default fall back without an
 * error. The getters give the configured values once parse has returned.
 */
#include "Configuration.h"

#include "PortBridgeConstants.h"

#include <arvolt/serialization/ErrorHandlers.h>
#include <arvolt/serialization/NodeRef.h>
#include <arvolt/serialization/Rules.h>
#include <arvolt/serialization/SerializationException.h>
#include <arvolt/serialization/Serializer.h>
#include <arvolt/service/ConfigurationReads.h>
#include <arvolt/service/ServiceConfigurationParser.h>
#include <arvolt/service/ServiceExceptions.h>

#include <Poco/Logger.h>

#include <tuple>

namespace arvolt {

using namespace configreads;
namespace tunnelagent {

namespace {

// The lookup parent[name] stands inside the try, so a failing lookup and a failing conversion both
// give the fallback. An HttpPort that cannot be converted thus becomes 8000 instead of stopping
// the service.
template <typename T> T withDefault(NodeRef const& parent, char const* name, T fallback)
{
    try {
        return readOr<T>(parent[name], fallback);
    } catch (core::serialization::SerializationException const&) {
        return fallback; // an unreadable value reads as the default, silently
    }
}

// The log line depends on the error level, the exception does not. Since this never returns,
// callers need no else branch after it.
[[noreturn]] void fail(Poco::Logger& logger, std::string const& reason)
{
    if (logger.error()) {
        logger.error(reason);
    }
    throw ServiceInitException(reason);
}

} // namespace

Configuration::Configuration(Poco::Logger& logger) : logger_(logger) {}

void Configuration::parse(core::serialization::INode const& serviceNode)
{
    parseConfigOptions(serviceNode);
    parseConnectOptions(serviceNode);
}

void Configuration::parseConfigOptions(core::serialization::INode const& serviceNode)
{
    NodeRef const service(serviceNode);
    std::tie(configOptions_.name, configOptions_.type) = readServiceNameAndType(service, logger_);
    configOptions_.enableConnection = withDefault<bool>(service, key::enableConnection, true);
}

void Configuration::parseConnectOptions(core::serialization::INode const& serviceNode)
{
    NodeRef const options = NodeRef(serviceNode)[key::webTunnelAgentOptions];
    if (!options.Exists()) {
        fail(logger_,
             std::string("WebTunnelAgent Configuration: Missing `") + key::webTunnelAgentOptions + "` Node");
    }
    ConnectOptions& o = connectOptions_;
    o.domainId = readMandatoryText(options[key::domainId], logger_);
    o.deviceId = readMandatoryText(options[key::deviceId], logger_);
    o.deviceName = readText(options[key::deviceName]);
    o.deviceDescription = readText(options[key::deviceDescription]);
    o.reflectorUri = readMandatoryText(options[key::reflectorUri], logger_);
    // Derived from the two mandatory values above, so it must follow them: device "d1" in domain
    // "x" gives "d1@x".
    o.userName = o.deviceId + "@" + o.domainId;
    o.devicePassword = readText(options[key::devicePassword]);
    o.host = readText(options[key::host]);
    // Kept as raw text; WebTunnelAgent::init splits it and checks the port numbers.
    o.ports = readMandatoryText(options[key::ports], logger_);
    o.httpPort = withDefault<std::int32_t>(options, key::httpPort, 8000);
    parseSecurityContext(options);
}

void Configuration::parseSecurityContext(NodeRef const& optionsNode)
{
    NodeRef const node = optionsNode[key::securityContext];
    if (!node.Exists()) {
        throw ServiceInitException(std::string("WebTunnelAgent Configuration: Missing '") +
                                   key::securityContext + "' Node");
    }
    SecurityConnectOptions& s = connectOptions_.securityOptions;
    // The text is kept as configured even when the warning below is logged; SecurityContextFactory
    // picks TLS 1.2 whatever it says.
    s.tlsVersion = withDefault<std::string>(node, key::tlsVersion, tls::v1_2);
    // The old versions are no longer offered: the context is made for TLS 1.2.
    if ((s.tlsVersion == tls::v1 || s.tlsVersion == tls::v1_1) && logger_.warning()) {
        logger_.warning("WebTunnelAgent Configuration: " + s.tlsVersion +
                        " is not supported, TLSv1.2 is used");
    }
    s.certificationAuthorityPath = readText(node[key::certificationAuthorityPath]);
    // Mandatory because the client context loads no default CAs, so the reflector could not be
    // verified without this path.
    if (s.certificationAuthorityPath.empty()) {
        fail(logger_, std::string("WebTunnelAgent Configuration: Missing `") +
                          key::certificationAuthorityPath + "` option");
    }
    // Not checked here: the certificate and key may be absent now and arrive later through
    // addSecurityContextInfo.
    s.certificatePath = readText(node[key::certificatePath]);
    s.privateKeyPath = readText(node[key::privateKeyPath]);
    s.privateKeyPassword = readText(node[key::privateKeyPassword]);
}

ConfigOptions const& Configuration::getConfigOptions() const
{
    return configOptions_;
}

ConnectOptions const& Configuration::getConnectOptions() const
{
    return connectOptions_;
}

} // namespace tunnelagent
} // namespace arvolt
