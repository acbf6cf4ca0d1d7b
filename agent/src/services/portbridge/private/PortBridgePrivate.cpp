/*
 * Connects the service framework to the tunnel agent. preInit parses the node and keeps the stream
 * repository; init then copies the options, installs the TLS client context if the certificate
 * files are there, and switches the agent on or off as configured. Later calls arrive through the
 * method table: start and stop switch the connection, restart passes new credentials, and
 * addSecurityContextInfo replaces the client certificate. The instances in a process share one TLS
 * set-up, counted by processUsers under processMutex.
 */
#include "PortBridgePrivate.h"

#include <arvolt/service/MemberRepository.h>
#include <arvolt/service/MethodInput.h>
#include <arvolt/service/ServiceArgs.h>
#include <arvolt/service/ServiceMethodTable.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamGroup.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>

#include <utilh/getWhat.h>
#include <utilh/pushMethodResult.h>

#include <Poco/Crypto/RSAKey.h>
#include <Poco/File.h>
#include <Poco/Net/HTTPSSessionInstantiator.h>
#include <Poco/Net/RejectCertificateHandler.h>
#include <Poco/Net/SSLManager.h>

#include <mutex>
#include <stdexcept>

namespace arvolt {

using core::streamcore::Sample;
using utils::Version;

namespace {

// The TLS set-up and the https instantiator belong to the whole process: the first service sets
// them up, the last one undoes them; the default client context is swapped under the same lock.
std::mutex processMutex;
// Goes from 0 to 1 on the first acquire, which sets TLS up, and from 1 to 0 on the last release,
// which undoes it.
int processUsers = 0;

void acquireProcessTls()
{
    std::lock_guard<std::mutex> lock(processMutex);
    if (processUsers++ == 0) {
        Poco::Net::initializeSSL();
        Poco::Net::HTTPSSessionInstantiator::registerInstantiator();
    }
}

void releaseProcessTls()
{
    std::lock_guard<std::mutex> lock(processMutex);
    if (--processUsers == 0) {
        Poco::Net::HTTPSSessionInstantiator::unregisterInstantiator();
        Poco::Net::uninitializeSSL();
    }
}

std::string text(Sample const& sample, std::string const& entry)
{
    return sample.GetString(sample.EntryId(entry));
}

} // namespace

PortBridgePrivate::PortBridgePrivate(Poco::Logger& logger)
    : PortBridge(logger), configuration_(logger), agent_(logger), streamRepository_(nullptr)
{
    acquireProcessTls();
}

// The agent is shut down first because that joins its loop thread, which may still be using TLS;
// the release after it may tear the TLS set-up down.
PortBridgePrivate::~PortBridgePrivate()
{
    agent_.shutdown();
    releaseProcessTls();
}

// Each row gives the method name, the input type, the output type and the handler. The type names
// must match those in PortBridgeStreamTypeManager, and nullptr stands for no input or output.
void PortBridgePrivate::setMembers(MemberRepository& members, StreamTypeRepository const& types)
{
    addMethods(ServiceMethods<PortBridgePrivate>(members, types, "PortBridge", Version(1, 0, 0)),
               {{"start", nullptr, nullptr, &PortBridgePrivate::start},
                {"stop", nullptr, nullptr, &PortBridgePrivate::stop},
                {"restart", "configOptions", nullptr, &PortBridgePrivate::restart},
                {"addSecurityContextInfo", "securityContextInfo", "methodResult",
                 &PortBridgePrivate::addSecurityContextInfo}});
}

// Must run before init, which dereferences the repository pointer stored here and reads the parsed
// options.
void PortBridgePrivate::preInit(INode const& node, ServiceArgs const& args)
{
    streamRepository_ = args.streamRepository;
    configuration_.parse(node);
}

void PortBridgePrivate::init(INode const&, ServiceArgs const&)
{
    // A copy, since restart and addSecurityContextInfo change it later while the parsed
    // configuration stays as read.
    connectOptions_ = configuration_.getConnectOptions();
    // Without both files the service still goes on; addSecurityContextInfo can install the context
    // afterwards.
    if (isCertificateExists(connectOptions_.securityOptions)) {
        initializeSecurityContext();
    }
    agent_.init(*streamRepository_, configuration_.getConfigOptions(), connectOptions_);
    agent_.enableConnection(configuration_.getConfigOptions().enableConnection);
}

void PortBridgePrivate::shutdown()
{
    agent_.shutdown();
}

void PortBridgePrivate::start()
{
    agent_.enableConnection(true);
}

void PortBridgePrivate::stop()
{
    agent_.enableConnection(false);
}

void PortBridgePrivate::start(StreamGroup&, Inputs const&, Outputs const&)
{
    start();
}

void PortBridgePrivate::stop(StreamGroup&, Inputs const&, Outputs const&)
{
    stop();
}

// Has no output type, so bad input is reported by throwing. The latest sample must hold both
// values; an empty domain or password never reaches the agent.
void PortBridgePrivate::restart(StreamGroup&, Inputs const& inputs, Outputs const&)
{
    if (inputs.empty()) {
        throw std::invalid_argument("webtunnel_agent::restart: Input stream must not be empty");
    }
    if (inputs[0] == nullptr) {
        throw std::invalid_argument("webtunnel_agent::restart: Input stream null pointer");
    }
    Sample const sample = inputs[0]->getLatest();
    connectOptions_.domainId = text(sample, "domainId");
    connectOptions_.devicePassword = text(sample, "devicePassword");
    if (connectOptions_.domainId.empty() || connectOptions_.devicePassword.empty()) {
        throw std::invalid_argument("webtunnel_agent::restart: Either DomainId or DevicePassword is Null");
    }
    agent_.restart(connectOptions_.domainId, connectOptions_.devicePassword);
}

// Reports failures as a false methodResult instead of throwing; the catch also covers a sample
// entry that cannot be read and a key that cannot be loaded.
void PortBridgePrivate::addSecurityContextInfo(StreamGroup& group, Inputs const& inputs,
                                               Outputs const& outputs)
{
    std::string const prefix = group.GetName();
    std::string const missing = missingFirstInput(inputs, "`addSecurityContextInfo`");
    if (!missing.empty()) {
        utilh::pushMethodResult(outputs, false, prefix + " : " + missing);
        return;
    }
    try {
        Sample const sample = inputs[0]->getLatest();
        tunnelagent::SecurityConnectOptions& security = connectOptions_.securityOptions;
        security.certificatePath = text(sample, "certificate");
        security.privateKeyPath = text(sample, "privateKey");
        security.privateKeyPassword = text(sample, "privateKeyPassPhrase");
        if (isCertificateExists(security)) {
            initializeSecurityContext();
            utilh::pushMethodResult(outputs, true, prefix + " : Success");
        } else {
            utilh::pushMethodResult(
                outputs, false,
                prefix + " : Certificate/Private key file does not exists in `addSecurityContextInfo`.");
        }
    } catch (std::exception const& e) {
        utilh::pushMethodResult(outputs, false, prefix + utilh::getWhat(e));
    }
}

// The empty tests come first, so the file system is asked only about a path that was given.
// Existence is all it checks: a wrong passphrase shows up later, in initializeSecurityContext.
bool PortBridgePrivate::isCertificateExists(tunnelagent::SecurityConnectOptions const& options) const
{
    return !options.certificatePath.empty() && Poco::File(options.certificatePath).exists() &&
           !options.privateKeyPath.empty() && Poco::File(options.privateKeyPath).exists();
}

// The factory leaves the private key out, so it is loaded here with its password. The context
// becomes the process-wide client default as the last step: if loading the key throws, the former
// default stays in place.
void PortBridgePrivate::initializeSecurityContext()
{
    Poco::SharedPtr<Poco::Net::InvalidCertificateHandler> reject(
        new Poco::Net::RejectCertificateHandler(false));
    Poco::Net::Context::Ptr context = securityContextFactory_.getContextPtr(connectOptions_.securityOptions);
    tunnelagent::SecurityConnectOptions const& security = connectOptions_.securityOptions;
    Poco::Crypto::RSAKey const key("", security.privateKeyPath, security.privateKeyPassword);
    context->usePrivateKey(key);
    std::lock_guard<std::mutex> lock(processMutex);
    Poco::Net::SSLManager::instance().initializeClient(nullptr, reject, context);
}

} // namespace arvolt
