/*
 * Turns the enrolment service's configuration node into the options the provisioning task works
 * with. parseDeviceProvisioningOptions() is the entry: it walks from the service node downwards,
 * and the methods it calls fill their parts of the one options_ member, which configOptions()
 * hands out by reference. Small helpers decide what a gap means: a missing section throws, a
 * mandatory value is read with a throwing handler, and an optional one is not. When parsing
 * throws, the parts read up to then stay filled, so the options are only meaningful after a parse
 * that returned.
 */
#include "ProvisioningConfigurationParser.h"

#include <arvolt/serialization/ErrorHandlers.h>
#include <arvolt/serialization/NodeRef.h>
#include <arvolt/serialization/Rules.h>
#include <arvolt/serialization/Serializer.h>
#include <arvolt/service/ConfigurationKeys.h>
#include <arvolt/service/ConfigurationReads.h>
#include <arvolt/service/ServiceExceptions.h>

#include <Poco/Logger.h>

namespace arvolt {

using namespace configreads;

namespace {

namespace key {

using namespace configkeys;
char const* const deviceProvisioningOptions = "DeviceProvisioningOptions";
char const* const retryInterval = "RetryInterval";
char const* const cloud = "Cloud";
char const* const globalDeviceEndPoint = "GlobalDeviceEndPoint";
char const* const idScope = "IDScope";
char const* const signingRequestOptions = "SigningRequestOptions";
char const* const uri = "Uri";
char const* const certificateConfig = "CertificateConfig";
char const* const country = "Country";
char const* const state = "State";
char const* const locality = "Locality";
char const* const organization = "Organization";
char const* const commonName = "CommonName";
char const* const passwordPhrase = "PasswordPhrase";
char const* const username = "Username";
char const* const password = "Password";
} // namespace key

std::string const azure = "Azure";
std::string const clientSideCertificate = "ClientSideCertificate";
std::string const basicAuth = "BasicAuth";
std::string const noAuth = "NoAuth";
// In milliseconds, so 60000 stands for one minute between attempts; the task converts it to
// microseconds for its timer.
std::int32_t const defaultRetryInterval = 60000;

// The throwing handler is what makes the reading end at the first bad value, so callers can use
// the result without checking it.
std::string mandatory(NodeRef const& parent, char const* name, Poco::Logger& logger)
{
    return serializer().Deserialize<std::string>(parent[name], Mandatory(), Throw(true, logger));
}

// Read without the throwing handler, so a value left out does not fail the service; code that uses
// the result must cope with an empty string.
std::string optional(NodeRef const& parent, char const* name)
{
    return serializer().Deserialize<std::string>(parent[name], Optional(), StandardErrorHandler());
}

// The ending carries on the message right after the name and so starts with the closing quote:
// "Cloud" with the default gives "Missing 'Cloud' Node".
NodeRef existing(NodeRef const& parent, char const* name, char const* ending = "' Node")
{
    NodeRef const child = parent[name];
    if (!child.Exists()) {
        throw ServiceInitException(std::string("Provisioning Configuration: Missing '") + name + ending);
    }
    return child;
}

} // namespace

void ProvisioningConfigurationParser::parseDeviceProvisioningOptions(
    core::serialization::INode const& serviceNode)
{
    NodeRef const service(serviceNode);
    readServiceNameAndType(service);
    NodeRef const provisioning = existing(service, key::deviceProvisioningOptions);
    // Unlike the other mandatory values, this one gets a handler that carries a default instead of
    // the throwing one.
    options_.retryInterval =
        serializer().Deserialize<std::int32_t>(provisioning[key::retryInterval], Mandatory(),
                                               StandardValueErrorHandler<std::int32_t>(defaultRetryInterval));
    parseCloudOptions(provisioning);
    parseSigningRequestOptions(provisioning);
}

void ProvisioningConfigurationParser::parseCloudOptions(NodeRef const& provisioning)
{
    NodeRef const cloud = existing(provisioning, key::cloud);
    cloudName_ = mandatory(cloud, key::name, logger_);
    // The comparison is exact, so "azure" in lower case is refused as well. It comes before the
    // endpoint and scope are read, because those belong to this one cloud.
    if (cloudName_ != azure) {
        throw ServiceInitException("Check the Cloud Name option in the configuration.Cloud Name '" + azure +
                                   "' is only supported.");
    }
    parseAzureCloudOptions(cloud, options_.cloudOptions);
    // Without it every attempt would fail on empty paths: the device's key and certificate live there.
    existing(cloud, key::securityContext,
             "' Node in 'Cloud' (the registration needs the device's certificate)");
    parseSecurityContext(cloud, options_.cloudOptions.securityContext);
}

void ProvisioningConfigurationParser::parseAzureCloudOptions(NodeRef const& cloud, AzureCloudOptions& options)
{
    options.globalDeviceEndPoint = mandatory(cloud, key::globalDeviceEndPoint, logger_);
    options.idScope = mandatory(cloud, key::idScope, logger_);
}

void ProvisioningConfigurationParser::parseSigningRequestOptions(NodeRef const& provisioning)
{
    NodeRef const signing = existing(provisioning, key::signingRequestOptions, "' node");
    SigningRequestOptions& options = options_.signingRequestOptions;
    options.uri = mandatory(signing, key::uri, logger_);
    parseCertificateConfig(signing, options.certificateConfig);
    // A context may be left out here, in contrast to the cloud's: the signing handler then picks
    // plain or TLS from the scheme of the URI.
    parseSecurityContext(signing, options.securityContext);
}

void ProvisioningConfigurationParser::parseCertificateConfig(NodeRef const& signing,
                                                             utils::CertificateConfig& config)
{
    NodeRef const node = existing(signing, key::certificateConfig);
    config.country = mandatory(node, key::country, logger_);
    config.state = mandatory(node, key::state, logger_);
    config.locality = mandatory(node, key::locality, logger_);
    config.organization = mandatory(node, key::organization, logger_);
    // An empty common name is allowed because the task puts the device id in its place when it
    // builds the request.
    config.commonName = optional(node, key::commonName);
    // The generated device key is encrypted with this phrase, so the cloud context's private key
    // password has to match it for the registration to open the key.
    config.passwordPhrase = optional(node, key::passwordPhrase);
}

void ProvisioningConfigurationParser::parseSecurityContext(NodeRef const& parent,
                                                           SecurityContextOptions& context)
{
    NodeRef const node = parent[key::securityContext];
    if (!node.Exists()) {
        // Setting the class explicitly keeps a later reader from mistaking a context that was left
        // out for one that was not parsed.
        context.securityClass = noAuth;
        return;
    }
    Poco::Logger& root = Poco::Logger::root();
    context.securityClass = mandatory(node, key::securityClass, root);
    if (context.securityClass == clientSideCertificate) {
        context.certificationAuthorityPath = optional(node, key::certificationAuthorityPath);
        context.certificatePath = mandatory(node, key::certificatePath, root);
        context.privateKeyPath = mandatory(node, key::privateKeyPath, root);
        context.privateKeyPassword = optional(node, key::privateKeyPassword);
    } else if (context.securityClass == basicAuth) {
        context.certificationAuthorityPath = optional(node, key::certificationAuthorityPath);
        context.username = mandatory(node, key::username, root);
        context.password = mandatory(node, key::password, root);
    } else {
        // Any other written class ends here, "NoAuth" included: that value comes about only by
        // leaving the whole node out.
        throw ServiceInitException("Security Class not implemented");
    }
}

} // namespace arvolt
