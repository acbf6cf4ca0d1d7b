/*
 * Turns the service's configuration node into a ConfigOptions value. parse walks the tree in a
 * fixed order and hands the first absent required key to missing, which logs it and throws, so a
 * failed parse can leave options partly filled. Optional numbers go through unsignedOr and fall
 * back to a default. The result is read afterwards with getConfigOptions.
 */
#include "Configuration.h"

#include <arvolt/serialization/NodeRef.h>
#include <arvolt/service/ServiceExceptions.h>
#include <arvolt/streamcore/StreamRepository.h>

#include <Poco/NumberParser.h>

namespace onboarding {

namespace {

using arvolt::core::serialization::NodeRef;

std::uint64_t unsignedOr(NodeRef const& node, std::uint64_t fallback)
{
    // Text that is not wholly an unsigned number counts like a missing node: "10s" as
    // PairingStatusPollingInterval gives the fallback 10.
    Poco::UInt64 value = 0;
    if (node.Exists() && Poco::NumberParser::tryParseUnsigned64(node.GetValue(), value)) {
        return value;
    }
    return fallback;
}

} // namespace

Configuration::Configuration(Poco::Logger& logger) : logger(logger) {}

void Configuration::missing(std::string const& key) const
{
    std::string const message = "OnBoarding Configuration: Missing `" + key + "` option";
    logger.error(message);
    throw arvolt::ServiceInitException(message);
}

void Configuration::parse(arvolt::core::serialization::INode const& node,
                          arvolt::core::streamcore::StreamRepository const& streams)
{
    NodeRef const root(node);
    // Only presence is checked here; an empty Name or Type passes, unlike the three keys below,
    // which must have text.
    for (auto const& key : {"Name", "Type"}) {
        if (!root.GetNode(key).Exists()) {
            missing(key);
        }
    }
    options.name = root.GetNode("Name").GetValue();
    options.type = root.GetNode("Type").GetValue();
    NodeRef const onBoarding = root.GetNode("OnBoardingOptions");
    if (!onBoarding.Exists()) {
        missing("OnBoardingOptions");
    }
    struct Required
    {
        char const* key;
        std::string* field;
    };
    for (Required const& required :
         {Required{"DeviceName", &options.deviceName}, Required{"OnBoardingURI", &options.onBoardingUri},
          Required{"WeakPairingCode", &options.weakPairingCode}}) {
        *required.field = onBoarding.GetNode(required.key).GetValue();
        if (required.field->empty()) {
            missing(required.key);
        }
    }
    options.pollingInterval = unsignedOr(onBoarding.GetNode("PairingStatusPollingInterval"), 10);
    NodeRef const deviceId = onBoarding.GetNode("DeviceId");
    // getUUID is asked only when there is no DeviceId node, and that is the sole use of streams.
    options.deviceId = deviceId.Exists() ? deviceId.GetValue() : arvolt::getUUID(streams).toString();
    options.weakPairingCodeValidity = unsignedOr(onBoarding.GetNode("WeakPairingCodeValidity"), 0);
    options.strongPairingCodeValidity = unsignedOr(onBoarding.GetNode("StrongPairingCodeValidity"), 0);
    NodeRef const context = onBoarding.GetNode("SecurityContext");
    if (!context.Exists()) {
        missing("SecurityContext");
    }
    options.securityContext.caPath = context.GetNode("CertificationAuthorityPath").GetValue();
    options.securityContext.certificatePath = context.GetNode("CertificatePath").GetValue();
    options.securityContext.privateKeyPath = context.GetNode("PrivateKeyPath").GetValue();
    options.securityContext.privateKeyPassPhrase = context.GetNode("PrivateKeyPassPhrase").GetValue();
    // Certificate and key paths may still be empty here because addSecurityContextInfo can supply
    // them later; the authority path has no such second source.
    if (options.securityContext.caPath.empty()) {
        missing("CertificationAuthorityPath");
    }
}

} // namespace onboarding
