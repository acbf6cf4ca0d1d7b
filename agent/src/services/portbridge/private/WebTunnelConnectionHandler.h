#pragma once

#include "ConnectOptions.h"

#include <arvolt/httpclient/ExchangeCanceller.h>
#include <arvolt/httpclient/WatchedClientSession.h>
#include <arvolt/service/ServiceForward.h>

#include <Poco/BasicEvent.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/IPAddress.h>
#include <Poco/Net/WebSocket.h>
#include <Poco/URI.h>
#include <Poco/WebTunnel/RemotePortForwarder.h>
#include <Poco/WebTunnel/SocketDispatcher.h>

#include <memory>
#include <set>
#include <string>

namespace arvolt {
namespace tunnelagent {

// Makes one tunnel at a time: the WebSocket upgrade at the reflector and the port forwarder over it.
class WebTunnelConnectionHandler
{
public:
    Poco::BasicEvent<void> closed;

    explicit WebTunnelConnectionHandler(Poco::Logger& logger);
    ~WebTunnelConnectionHandler();

    void init(ConnectOptions const& options, std::set<Poco::UInt16> const& ports);
    void updateConfig(std::string const& domainId, std::string const& devicePassword);

    // 0 established, 2 redirected, -1 failed, -2 the server does not speak the tunnel protocol.
    int connect();
    // 1 done, -3 failed.
    int disconnect();
    // From any thread: a connection attempt in flight ends at once, and every later one fails, until
    // allowConnect().
    void cancelConnect();
    void allowConnect();

    void onClose(int const& reason);

private:
    void createClientSession(Poco::URI const& uri);
    void setConnectionRequestOptions();
    bool createPortForwarder();
    void cleanupPortForwarder();
    void prepareHostIp();
    void prepareUserAgent();
    int failed(std::string const& target, std::string const& reason);

    ConnectOptions options_;
    std::string userAgent_;
    std::string requestPath_;
    Poco::Net::HTTPRequest request_;
    Poco::URI reflectorUri_;
    Poco::URI redirectUri_;
    Poco::Logger& logger_;
    ExchangeCanceller canceller_;
    std::shared_ptr<WatchedClientSession> session_;
    std::shared_ptr<Poco::Net::WebSocket> webSocket_;
    std::shared_ptr<Poco::WebTunnel::SocketDispatcher> dispatcher_;
    std::shared_ptr<Poco::WebTunnel::RemotePortForwarder> forwarder_;
    Poco::Net::IPAddress hostAddress_;
    std::set<Poco::UInt16> ports_;
};

} // namespace tunnelagent
} // namespace arvolt
