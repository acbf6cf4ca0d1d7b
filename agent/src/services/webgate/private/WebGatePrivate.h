#pragma once

#include "RestOptions.h"
#include <arvolt/httpserver/ConnectionFactory.h>
#include <arvolt/service/ServiceForward.h>

#include <Poco/AutoPtr.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/RejectCertificateHandler.h>
#include <Poco/Net/TCPServer.h>
#include <Poco/SharedPtr.h>
#include <Poco/ThreadPool.h>

#include <memory>

namespace arvolt {

// The server of one WebGate instance. As the server side's invalid-certificate handler it rejects
// every client certificate that fails verification; it is registered for its whole life.
class WebGatePrivate : public Poco::Net::RejectCertificateHandler
{
public:
    explicit WebGatePrivate(Poco::Logger& logger);
    ~WebGatePrivate() override;

    // Reads the settings, builds the TLS context when enabled, and replaces the running server by a
    // new one on the configured port.
    void init(core::serialization::INode const& node, ServiceArgs const& args);
    // Stops the server and ends its connections, returning once they have ended; the instance may be
    // initialised again.
    void shutdown();
    void serialize(core::serialization::INode& node) const;

    RestOptions const& restOptions() const { return options; }
    SSLOptions const& tlsOptions() const { return sslOptions; }

private:
    void readOptions(core::serialization::INode const& node);
    void readSSLOptions(core::serialization::INode const& node);
    Poco::AutoPtr<Poco::Net::Context> buildContext() const;
    void stopServer();

    Poco::Logger& logger;
    std::unique_ptr<Poco::Net::TCPServer> server;
    Poco::SharedPtr<ConnectionFactory> connections;
    Poco::ThreadPool threadPool;
    Poco::AutoPtr<Poco::Net::Context> context;
    RestOptions options;
    SSLOptions sslOptions;
};

} // namespace arvolt
