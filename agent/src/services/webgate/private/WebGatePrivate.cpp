/*
 * Turns a configuration node into a running HTTP or HTTPS server and takes that server down again.
 * init reads the options, builds a TLS context when SSL is enabled, stops the old server, then
 * binds a socket and starts a new one on the shared thread pool. The options, context, connection
 * factory and server are members, so stopServer has to finish before init replaces them. shutdown
 * and the destructor end in the same stopServer, and serialize writes the general options back to
 * a node.
 */
#include "WebGatePrivate.h"

#include "RequestHandlerFactory.h"

#include <arvolt/serialization/ErrorHandlers.h>
#include <arvolt/serialization/INode.h>
#include <arvolt/serialization/NodeRef.h>
#include <arvolt/serialization/Rules.h>
#include <arvolt/serialization/Serializer.h>
#include <arvolt/service/ConfigurationReads.h>
#include <arvolt/service/ServiceArgs.h>

#include <Poco/Logger.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/SecureServerSocket.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Path.h>
#include <Poco/String.h>

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <stdexcept>
#include <utility>

namespace arvolt {

using namespace configreads;

namespace NodeFlag = core::serialization::NodeFlag;

namespace {

// The server's own list with the suites that authenticate nobody or encrypt nothing taken out.
std::string const cipherList = "ALL:!ADH:!LOW:!EXP:!MD5:@STRENGTH:!aNULL:!eNULL";

// Compares character ranges instead of asking the locale, so accented letters fail too. "api"
// passes; "api1", "a/b" and the empty string do not.
bool asciiLetters(std::string const& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
}

// The value named by the text in the table; failure names what was read when none is.
template <class Value>
Value namedValue(std::string const& text, std::initializer_list<std::pair<char const*, Value>> table,
                 char const* failure)
{
    // The match is exact and case-sensitive: "VERIFY_NONE" is found, "verify_none" falls through
    // to the throw.
    for (auto const& entry : table) {
        if (text == entry.first) {
            return entry.second;
        }
    }
    throw std::runtime_error(failure);
}

// Empty text selects the general server usage; an unknown name throws, which makes init go back to
// its previous options.
Poco::Net::Context::Usage usageOf(std::string const& text)
{
    using Context = Poco::Net::Context;
    if (text.empty()) {
        return Context::SERVER_USE;
    }
    return namedValue<Context::Usage>(text,
                                      {{"SERVER_USE", Context::SERVER_USE},
                                       {"TLSV1_SERVER_USE", Context::TLSV1_SERVER_USE},
                                       {"TLSV1_1_SERVER_USE", Context::TLSV1_1_SERVER_USE},
                                       {"TLSV1_2_SERVER_USE", Context::TLSV1_2_SERVER_USE}},
                                      "SSLOptions::Usage - invalid value");
}

// An explicit name wins over the CA location. With empty text, a CA location of "/etc/ca" gives
// VERIFY_STRICT, where a client without a certificate is refused, and no location gives
// VERIFY_RELAXED, where it is let in.
Poco::Net::Context::VerificationMode modeOf(std::string const& text, std::string const& caLocation)
{
    using Context = Poco::Net::Context;
    if (text.empty()) {
        // Certificate authorities configured for client certificates are meant to be required.
        return caLocation.empty() ? Context::VERIFY_RELAXED : Context::VERIFY_STRICT;
    }
    return namedValue<Context::VerificationMode>(text,
                                                 {{"VERIFY_NONE", Context::VERIFY_NONE},
                                                  {"VERIFY_RELAXED", Context::VERIFY_RELAXED},
                                                  {"VERIFY_STRICT", Context::VERIFY_STRICT},
                                                  {"VERIFY_ONCE", Context::VERIFY_ONCE}},
                                                 "SSLOptions::VerificationMode - invalid value");
}

} // namespace

// The base class is told to handle verification errors on the server side, and it rejects the
// certificates concerned. The pool keeps at least 2 threads, grows to 16 and lets extra ones go
// after 60 idle seconds.
WebGatePrivate::WebGatePrivate(Poco::Logger& logger)
    : Poco::Net::RejectCertificateHandler(true), logger(logger), threadPool(2, 16, 60)
{
}

WebGatePrivate::~WebGatePrivate()
{
    // The server's connections run on the pool, which must outlive it.
    stopServer();
}

// The logger and both repositories in args are dereferenced, so they must not be null.
void WebGatePrivate::init(core::serialization::INode const& node, ServiceArgs const& args)
{
    // The readers write straight into the members, so copies are kept to undo a half-read
    // configuration.
    RestOptions const previousOptions = options;
    SSLOptions const previousSSLOptions = sslOptions;
    // Reading and context building can throw while the old server is still up, so a rejected
    // configuration leaves it running with its old options.
    try {
        readOptions(node);
        readSSLOptions(node);
        Poco::AutoPtr<Poco::Net::Context> built;
        if (sslOptions.Enable) {
            built = buildContext();
        }
        // The old server lets its port go before the new one binds it.
        stopServer();
        // With SSL disabled this stores null, which drops an earlier context and selects the plain
        // socket below.
        context = built;
    } catch (...) {
        options = previousOptions;
        sslOptions = previousSSLOptions;
        throw;
    }
    auto const port = static_cast<Poco::UInt16>(options.Port);
    // The pointer only lets one variable hold either socket kind. TCPServer takes its own copy,
    // which shares the underlying socket, so the port stays open after this local is gone.
    std::unique_ptr<Poco::Net::ServerSocket> socket;
    if (context) {
        socket = std::make_unique<Poco::Net::SecureServerSocket>(port, sslOptions.SocketBackLog, context);
    } else {
        // The backlog is fixed here because SocketBackLog belongs to the SSL options.
        socket = std::make_unique<Poco::Net::ServerSocket>(port, 64);
    }
    Poco::Net::HTTPServerParams::Ptr const params(new Poco::Net::HTTPServerParams);
    Poco::Net::HTTPRequestHandlerFactory::Ptr const handlers(
        new RequestHandlerFactory(options, *args.logger, *args.streamRepository, *args.streamTypeRepository));
    connections = new ConnectionFactory(params, handlers);
    server = std::make_unique<Poco::Net::TCPServer>(connections, threadPool, *socket, params);
    server->start();
}

void WebGatePrivate::readOptions(core::serialization::INode const& node)
{
    NodeRef const config(node);
    RestOptions const defaults;
    options.WebPageFolder = serializer().Deserialize<std::string>(config["WebPageFolder"]);
    // The default passes through the same letter check as a configured value, and the member is
    // assigned only once the check has succeeded.
    std::string const root = readOr(config["ServiceRoot"], defaults.ServiceRoot);
    if (!asciiLetters(root)) {
        throw std::runtime_error(
            "Invalid Service root configured, only alphabeticcharacters are allowed as ServiceRoot");
    }
    options.ServiceRoot = root;
    options.AllowCrossDomainAccess =
        readOr(config["AllowCrossDomainAccess"], defaults.AllowCrossDomainAccess);
    options.Port = readOr(config["Port"], defaults.Port);
    std::string const format = Poco::toLower(readOr(config["TransferFormat"], std::string("json")));
    // Case does not matter, and anything but "xml" means JSON: "XML" gives XML, "yaml" gives JSON.
    options.TransferFormat = format == "xml" ? TransferFormat::XML : TransferFormat::JSON;
}

void WebGatePrivate::readSSLOptions(core::serialization::INode const& node)
{
    NodeRef const config(node);
    SSLOptions const defaults;
    // The detour through Poco::Path turns the configured text into the platform's native path
    // form.
    auto path = [&](NodeRef const& child) { return serializer().Deserialize<Poco::Path>(child).toString(); };
    // Fields change only for children that are present. Unknown names are passed over, and the
    // last of several children with the same name wins.
    for (NodeRef const& child : config["SSLOptions"].GetNodes()) {
        std::string const name = child.GetName();
        if (name == "Enable") {
            sslOptions.Enable = serializer().Deserialize<bool>(child);
        } else if (name == "CALocation") {
            sslOptions.CALocation = path(child);
        } else if (name == "CertificateFile") {
            sslOptions.CertificateFile = path(child);
        } else if (name == "PrivateKeyFile") {
            sslOptions.PrivateKeyFile = path(child);
        } else if (name == "Usage") {
            sslOptions.Usage = readOr(child, defaults.Usage);
        } else if (name == "VerificationMode") {
            sslOptions.VerificationMode = readOr(child, defaults.VerificationMode);
        } else if (name == "SessionTimeOut") {
            sslOptions.SessionTimeOut = readOr(child, defaults.SessionTimeOut);
        } else if (name == "SessionCacheSize") {
            sslOptions.SessionCacheSize = readOr(child, defaults.SessionCacheSize);
        } else if (name == "VerificationDepth") {
            sslOptions.VerificationDepth = readOr(child, defaults.VerificationDepth);
        } else if (name == "SocketBackLog") {
            sslOptions.SocketBackLog = readOr(child, defaults.SocketBackLog);
        } else if (name == "EnableExtendedCertificateVerification") {
            sslOptions.EnableExtendedCertificateVerification =
                readOr(child, defaults.EnableExtendedCertificateVerification);
        } else if (name == "DisableStatelessSessionResumption") {
            sslOptions.DisableStatelessSessionResumption =
                readOr(child, defaults.DisableStatelessSessionResumption);
        }
    }
}

// Returns a fresh context without touching the member, since the old server may still be using
// that one. Throws on an unknown usage or mode name.
Poco::AutoPtr<Poco::Net::Context> WebGatePrivate::buildContext() const
{
    Poco::Net::Context::Usage const usage = usageOf(sslOptions.Usage);
    Poco::Net::Context::VerificationMode const mode =
        modeOf(sslOptions.VerificationMode, sslOptions.CALocation);
    // Only an explicit setting gets here, as empty text never yields VERIFY_NONE. The level test
    // avoids building the message when warnings are off.
    if (mode == Poco::Net::Context::VERIFY_NONE && logger.warning()) {
        logger.warning("WebGate on port " + std::to_string(options.Port) +
                       " does not verify client certificates (VERIFY_NONE).");
    }
    // The false keeps OpenSSL's default authorities out, so only those at CALocation count when a
    // client certificate is checked.
    Poco::AutoPtr<Poco::Net::Context> built(
        new Poco::Net::Context(usage, sslOptions.PrivateKeyFile, sslOptions.CertificateFile,
                               sslOptions.CALocation, mode, sslOptions.VerificationDepth, false, cipherList));
    built->setSessionTimeout(sslOptions.SessionTimeOut);
    // The name becomes the session id context, which ties cached sessions to this server.
    built->enableSessionCache(true, "arvolt");
    built->setSessionCacheSize(sslOptions.SessionCacheSize);
    built->enableExtendedCertificateVerification(sslOptions.EnableExtendedCertificateVerification);
    if (sslOptions.DisableStatelessSessionResumption) {
        built->disableStatelessSessionResumption();
    }
    return built;
}

void WebGatePrivate::shutdown()
{
    // The context is null while the server speaks plain HTTP, and then there is no session cache
    // to flush.
    if (context) {
        context->flushSessionCache();
    }
    stopServer();
}

void WebGatePrivate::stopServer()
{
    // The qualified name is needed because this member function hides the free one. When that
    // returns false, the pool is not joined and the factory is left as it is.
    if (!arvolt::stopServer(server, connections)) {
        return;
    }
    // The pool's threads leave the server's code before the bundle may go; the factory goes after
    // them, so its last reference is dropped here.
    threadPool.joinAll();
    connections.reset();
}

// Writes the general options under the names readOptions looks up; the SSL options are not
// included.
void WebGatePrivate::serialize(core::serialization::INode& node) const
{
    NodeRef config(&node);
    auto write = [&](char const* name, auto const& value) {
        serializer().Serialize(config.AddNode(name, NodeFlag::Element), value, Optional(),
                               StandardErrorHandler());
    };
    // Empty strings are left out instead of being written as empty elements.
    if (!options.WebPageFolder.empty()) {
        write("WebPageFolder", options.WebPageFolder);
    }
    if (!options.ServiceRoot.empty()) {
        write("ServiceRoot", options.ServiceRoot);
    }
    write("AllowCrossDomainAccess", options.AllowCrossDomainAccess);
    write("Port", options.Port);
    write("TransferFormat", options.GetTransferFormat());
}

} // namespace arvolt
