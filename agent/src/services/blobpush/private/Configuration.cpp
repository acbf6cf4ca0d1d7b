/*
 * Translates between the service's configuration node and the options record. parse() reads the
 * service's own values, makes sure that both option sections exist and then hands each to its own
 * method, which also reads the security context inside it. serialize() takes the same route in the
 * other direction. The two halves share nothing but the key names and the record, so an option
 * added to one needs its counterpart in the other. Unusable input ends in an exception, which
 * stops the service's initialisation.
 */
#include "Configuration.h"

#include "Keys.h"

#include <arvolt/serialization/ErrorHandlers.h>
#include <arvolt/serialization/INode.h>
#include <arvolt/serialization/NodeRef.h>
#include <arvolt/serialization/Rules.h>
#include <arvolt/serialization/Serializer.h>
#include <arvolt/service/ConfigurationReads.h>
#include <arvolt/service/ServiceExceptions.h>

#include <Poco/Format.h>
#include <Poco/Logger.h>

namespace file_transfer {

using namespace arvolt::configreads;
using arvolt::ServiceInitException;
using arvolt::core::serialization::INode;
using arvolt::core::serialization::NodeFlags;
namespace NodeFlag = arvolt::core::serialization::NodeFlag;

namespace {

// Poco::format() expects a std::string for %s, which is why the keys are wrapped in std::string
// wherever these patterns are used.
char const* const missingNode = "File Transfer configuration: Missing '%s' Node";
char const* const missingInside = "File Transfer configuration: Missing '%s' node inside '%s'";
char const* const onlySignature =
    "File Transfer configuration: Only 'SharedAccessSignature' SecurityContext is supported for '%s'";

// Adds a child of the given name to the parent and serializes the value into it. Values become
// elements unless the caller asks for an attribute.
template <class T>
void write(NodeRef& parent, char const* name, T const& value, NodeFlags flags = NodeFlag::Element)
{
    serializer().Serialize(parent.AddNode(name, flags), value, Optional(), StandardErrorHandler());
}

} // namespace

// The logger is kept by reference and has to outlive this object.
Configuration::Configuration(Poco::Logger& logger) : logger_(logger) {}

void Configuration::parse(INode const& serviceNode)
{
    NodeRef const service(serviceNode);
    options_.name = readMandatoryText(service[keys::name], logger_);
    options_.type = readMandatoryText(service[keys::type], logger_);
    // The fallback repeats the default in ConfigOptions, in milliseconds; the two should change
    // together. The same goes for the block size, the throttle and the validation type.
    options_.retryInterval = readOr<unsigned int>(service[keys::retryInterval], 10000);
    options_.requestStream = readMandatoryText(service[keys::requestStream], logger_);
    options_.requestStatusStream = readMandatoryText(service[keys::requestStatusStream], logger_);
    options_.progressReport = readOr<bool>(service[keys::progressReport], false);
    // Both sections are looked up before either is parsed, so a missing storage section is
    // reported even when the announcement section has faults of its own.
    NodeRef const announcement = service[keys::announcementOptions];
    if (!announcement.Exists()) {
        throw ServiceInitException(Poco::format(missingNode, std::string(keys::announcementOptions)));
    }
    NodeRef const storage = service[keys::storageOptions];
    if (!storage.Exists()) {
        throw ServiceInitException(Poco::format(missingNode, std::string(keys::storageOptions)));
    }
    parseAnnouncementOptions(announcement);
    parseStorageOptions(storage);
}

void Configuration::parseAnnouncementOptions(INode const& node)
{
    NodeRef const announcement(node);
    options_.announcementOptions.url = readMandatoryText(announcement[keys::url], logger_);
    NodeRef const context = announcement[keys::securityContext];
    if (!context.Exists()) {
        throw ServiceInitException(Poco::format(missingNode, std::string(keys::securityContext)));
    }
    parseSecurityContext(context);
}

// The security class decides which other fields are read; the fields of the other class keep their
// defaults. ClientSideCertificate needs a certificate and a key, BasicAuth a user name and a
// password.
void Configuration::parseSecurityContext(INode const& node)
{
    NodeRef const context(node);
    // Mandatory values inside a security context are read with the root logger, the ones outside
    // it with logger_.
    Poco::Logger& root = Poco::Logger::root();
    rest::SecurityContextOptions& options = options_.announcementOptions.securityContext;
    options.securityClass = readMandatoryText(context[keys::securityClass], root);
    if (options.securityClass == keys::clientSideCertificate) {
        // The authority path is optional for both announcement classes, while
        // parseStorageOptions() insists on one.
        options.certificationAuthorityPath = readText(context[keys::certificationAuthorityPath]);
        options.certificatePath = readMandatoryText(context[keys::certificatePath], root);
        options.privateKeyPath = readMandatoryText(context[keys::privateKeyPath], root);
        // A private key need not be encrypted, so its password is not mandatory.
        options.privateKeyPassword = readText(context[keys::privateKeyPassword]);
    } else if (options.securityClass == keys::basicAuth) {
        options.certificationAuthorityPath = readText(context[keys::certificationAuthorityPath]);
        options.username = readMandatoryText(context[keys::username], root);
        options.password = readMandatoryText(context[keys::password], root);
    } else {
        // The class required for storage is not accepted for the announcement and ends here as
        // well.
        throw ServiceInitException("Security Class not implemented");
    }
}

void Configuration::parseStorageOptions(INode const& node)
{
    NodeRef const storage(node);
    StorageOptions& options = options_.storageOptions;
    options.fileChunkSize = readOr<unsigned int>(storage[keys::fileChunkSize], 1000000);
    // The block count divides by the block size.
    if (options.fileChunkSize == 0) {
        throw ServiceInitException(std::string(keys::fileChunkSize) + " must not be 0");
    }
    options.throttle = readOr<unsigned int>(storage[keys::throttle], 0);
    // The uploader turns on its MD5 calculation for the value MD5 and leaves it off otherwise.
    options.validationType = readOr<ValidationType>(storage[keys::validationType], ValidationType::None);
    NodeRef const context = storage[keys::securityContext];
    if (!context.Exists()) {
        throw ServiceInitException(Poco::format(missingInside, std::string(keys::securityContext),
                                                std::string(keys::storageOptions)));
    }
    Poco::Logger& root = Poco::Logger::root();
    options.securityContext.securityClass = readMandatoryText(context[keys::securityClass], root);
    // Storage accepts a single class. No user name, password or certificate is read for it, just
    // the authority path below.
    if (options.securityContext.securityClass != keys::sharedAccessSignature) {
        throw ServiceInitException(Poco::format(onlySignature, std::string(keys::storageOptions)));
    }
    options.securityContext.certificationAuthorityPath =
        readMandatoryText(context[keys::certificationAuthorityPath], root);
}

// The name and the type are not written here, though parse() requires both, so they have to reach
// the node by other means before it can be read back.
void Configuration::serialize(INode& serviceNode) const
{
    NodeRef service(&serviceNode);
    NodeRef announcement = service.AddNode(keys::announcementOptions, NodeFlag::Element);
    serializeAnnouncementOptions(announcement);
    NodeRef storage = service.AddNode(keys::storageOptions, NodeFlag::Element);
    serializeStorageOptions(storage);
    // The cast gives the value the same type that parse() reads it with.
    write(service, keys::retryInterval, static_cast<unsigned int>(options_.retryInterval));
    write(service, keys::requestStream, options_.requestStream);
    write(service, keys::requestStatusStream, options_.requestStatusStream);
    write(service, keys::progressReport, options_.progressReport);
}

void Configuration::serializeAnnouncementOptions(INode& node) const
{
    NodeRef announcement(&node);
    write(announcement, keys::url, options_.announcementOptions.url);
    NodeRef context = announcement.AddNode(keys::securityContext, NodeFlag::Element);
    serializeSecurityContext(context);
}

// Follows the branches of parseSecurityContext(). A class added there needs a branch here too, or
// its fields are lost on writing.
void Configuration::serializeSecurityContext(INode& node) const
{
    NodeRef context(&node);
    rest::SecurityContextOptions const& options = options_.announcementOptions.securityContext;
    // The class is written as an attribute and the rest as elements; the reading side looks up
    // both in the same way.
    write(context, keys::securityClass, options.securityClass, NodeFlag::Attribute);
    if (options.securityClass == keys::clientSideCertificate) {
        write(context, keys::certificationAuthorityPath, options.certificationAuthorityPath);
        write(context, keys::certificatePath, options.certificatePath);
        write(context, keys::privateKeyPath, options.privateKeyPath);
        write(context, keys::privateKeyPassword, options.privateKeyPassword);
    } else if (options.securityClass == keys::basicAuth) {
        write(context, keys::certificationAuthorityPath, options.certificationAuthorityPath);
        write(context, keys::username, options.username);
        write(context, keys::password, options.password);
    }
}

void Configuration::serializeStorageOptions(INode& node) const
{
    NodeRef storage(&node);
    StorageOptions const& options = options_.storageOptions;
    write(storage, keys::fileChunkSize, static_cast<unsigned int>(options.fileChunkSize));
    write(storage, keys::throttle, static_cast<unsigned int>(options.throttle));
    // Written as text, so validationTypeToString() has to give the spelling that the read in
    // parseStorageOptions() understands.
    write(storage, keys::validationType, validationTypeToString(options.validationType));
    NodeRef context = storage.AddNode(keys::securityContext, NodeFlag::Element);
    write(context, keys::securityClass, options.securityContext.securityClass, NodeFlag::Attribute);
    write(context, keys::certificationAuthorityPath, options.securityContext.certificationAuthorityPath);
}

} // namespace file_transfer
