/*
 * Builds one WebSocket tunnel to the reflector, attaches a remote port forwarder to it, and takes
 * both down again. init() must run before connect(), which picks the reflector or a stored
 * redirect, creates a session, performs the upgrade, checks the protocol header and starts the
 * forwarder. After a result of 2 the caller has to call connect() again, since a redirect is
 * stored but not followed in the same call. When the forwarder reports a closed tunnel, onClose()
 * passes that on through the closed event. No lock guards the members here, so connect(),
 * disconnect() and updateConfig() must not overlap.
 */
#include "WebTunnelConnectionHandler.h"

#include "PortBridgeConstants.h"

#include <utilh/getWhat.h>

#include <Poco/Delegate.h>
#include <Poco/Environment.h>
#include <Poco/Format.h>
#include <Poco/Logger.h>
#include <Poco/Net/DNS.h>
#include <Poco/Net/HTTPCredentials.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SSLManager.h>

namespace arvolt {
namespace tunnelagent {

WebTunnelConnectionHandler::WebTunnelConnectionHandler(Poco::Logger& logger) : logger_(logger) {}

WebTunnelConnectionHandler::~WebTunnelConnectionHandler()
{
    // Unsubscribing comes first, so that a close event raised during teardown can't reach a
    // half-destroyed handler. The release order follows use: the forwarder refers to the
    // dispatcher, and the socket was made from the session.
    if (forwarder_) {
        forwarder_->tunnelClosed -= Poco::delegate(this, &WebTunnelConnectionHandler::onClose);
    }
    forwarder_.reset();
    dispatcher_.reset();
    webSocket_.reset();
    session_.reset();
}

void WebTunnelConnectionHandler::init(ConnectOptions const& options, std::set<Poco::UInt16> const& ports)
{
    options_ = options;
    ports_ = ports;
    reflectorUri_ = Poco::URI(options_.reflectorUri);
    prepareHostIp();
    prepareUserAgent();
}

void WebTunnelConnectionHandler::updateConfig(std::string const& domainId, std::string const& devicePassword)
{
    options_.domainId = domainId;
    options_.devicePassword = devicePassword;
    // The user name is derived, so it has to be rebuilt when the domain changes: device dev-7 in
    // domain dom-1 logs in as dev-7@dom-1. The next connect() reads the new values.
    options_.userName = options_.deviceId + "@" + domainId;
}

void WebTunnelConnectionHandler::prepareHostIp()
{
    if (!Poco::Net::IPAddress::tryParse(options_.host, hostAddress_)) {
        hostAddress_ = Poco::Net::DNS::resolveOne(options_.host);
    }
}

void WebTunnelConnectionHandler::prepareUserAgent()
{
    userAgent_ = std::string(protocol::agentName) + " (" + Poco::Environment::osName() + "/" +
                 Poco::Environment::osVersion() + "; " + Poco::Environment::osArchitecture() + ")";
}

void WebTunnelConnectionHandler::createClientSession(Poco::URI const& uri)
{
    try {
        Poco::Net::Context::Ptr context;
        if (uri.getScheme() == "https") {
            // Fetched anew for each session, so a context installed in the SSLManager later
            // applies from the next connection. For http the context stays null.
            context = Poco::Net::SSLManager::instance().defaultClientContext();
        } else if (uri.getScheme() != "http") {
            throw Poco::UnknownURISchemeException(uri.getScheme());
        }
        // The pointer to canceller_ is how cancelConnect() reaches an attempt blocked in another
        // thread. canceller_ is declared before session_ in the class and so is destroyed after
        // it.
        session_ = std::make_shared<WatchedClientSession>(uri.getHost(), uri.getPort(), context, &canceller_);
    } catch (Poco::Exception const& e) {
        logger_.error("Problem in creating the client session for " + uri.toString() + " Error - " +
                      e.displayText());
        throw Poco::UnknownURISchemeException(uri.getScheme());
    }
    requestPath_ = uri.getPathEtc();
    if (requestPath_.empty()) {
        requestPath_ = "/";
    }
    setConnectionRequestOptions();
}

void WebTunnelConnectionHandler::setConnectionRequestOptions()
{
    // request_ is reused across attempts. Without the clear, add() would stack a second copy of
    // its headers, and authorization headers from the previous attempt could remain.
    request_.clear();
    request_.setMethod(Poco::Net::HTTPRequest::HTTP_POST);
    request_.setURI(requestPath_);
    request_.setVersion(Poco::Net::HTTPMessage::HTTP_1_1);
    request_.set(protocol::protocolHeader, protocol::name);
    request_.add(protocol::httpPortHeader,
                 Poco::format("device;httpPort=%hu", static_cast<Poco::UInt16>(options_.httpPort)));
    if (!options_.deviceName.empty()) {
        request_.add(protocol::deviceNameHeader, Poco::format("device;name=\"%s\"", options_.deviceName));
    }
    if (!userAgent_.empty()) {
        request_.set(protocol::userAgentHeader, userAgent_);
    }
}

// Dropping the redirect makes the next connect() start again at the reflector, not at a target
// that has just failed. The fixed -1 lets connect() return this call directly.
int WebTunnelConnectionHandler::failed(std::string const& target, std::string const& reason)
{
    if (logger_.warning()) {
        logger_.warning(Poco::format("Failed to connect Remote server at \"%s\" : %s", target, reason));
    }
    redirectUri_.clear();
    return -1;
}

int WebTunnelConnectionHandler::connect()
{
    // A copy, since redirectUri_ may be replaced or cleared below while messages still name the
    // host that was tried. A stored redirect also stays in force after a success, until failed()
    // clears it.
    Poco::URI const target = redirectUri_.empty() ? reflectorUri_ : redirectUri_;
    if (logger_.information()) {
        logger_.information("Connecting device \"" + options_.deviceId + "\" to Remote server \"" +
                            target.toString() + "\"...");
    }
    Poco::Net::HTTPResponse response;
    try {
        createClientSession(target);
        Poco::Net::HTTPCredentials credentials(options_.userName, options_.devicePassword);
        try {
            webSocket_ = std::make_shared<Poco::Net::WebSocket>(*session_, request_, response, credentials);
            // The tunnel owns the socket now: its close must not wait for the watch's descriptor.
            session_->endWatch();
        } catch (Poco::Net::WebSocketException const& e) {
            session_->endWatch();
            if (response.getStatus() == Poco::Net::HTTPResponse::HTTP_FOUND) {
                // Location may be relative and is resolved against the target: /b in the answer to
                // a request for /a keeps the host and changes the path to /b.
                Poco::URI const next(target, response.get("Location", ""));
                // A redirect is followed only to a TLS target; the reflector's context authenticates it.
                if (next.getScheme() != "https") {
                    return failed(target.toString(),
                                  "redirect to a target that is not https: " + next.toString());
                }
                redirectUri_ = next;
                if (logger_.information()) {
                    logger_.information("Redirected to \"" + redirectUri_.toString());
                }
                return 2;
            }
            return failed(target.toString(), response.get("X-PTTH-Error", utilh::getWhat(e)));
        }
    } catch (Poco::Exception const& e) {
        // session_ is null when the very first session could not be created. After a cancel the
        // low-level error is a mere side effect, so the log names the cancellation instead.
        if (session_) {
            session_->endWatch();
        }
        return failed(target.toString(),
                      canceller_.cancelled() ? "the attempt was cancelled" : utilh::getWhat(e));
    }

    if (response.get(protocol::protocolHeader, "") != protocol::name) {
        logger_.error("The host at \"" + target.toString() + "\" does not support the WebTunnel protocol.");
        // The peer accepted the upgrade but did not name the protocol. After the close frame it
        // gets up to two seconds to answer, so that the WebSocket closing exchange can complete;
        // the content of the reply is ignored.
        try {
            webSocket_->shutdown(Poco::Net::WebSocket::WS_PROTOCOL_ERROR);
            if (webSocket_->poll(Poco::Timespan(2, 0), Poco::Net::Socket::SELECT_READ)) {
                char buffer[1024];
                int flags = 0;
                webSocket_->receiveFrame(buffer, sizeof buffer, flags);
            }
        } catch (Poco::Exception const&) {
            // the server may already have gone
        }
        webSocket_->close();
        return -2;
    }
    webSocket_->setNoDelay(true);
    if (!createPortForwarder()) {
        // Without a forwarder the tunnel would be dead for good: it is closed and the loop tries again.
        if (forwarder_) {
            cleanupPortForwarder();
        }
        // cleanupPortForwarder() does nothing without a forwarder, so a dispatcher whose forwarder
        // failed to construct has to be released here.
        dispatcher_.reset();
        try {
            webSocket_->close();
        } catch (Poco::Exception const&) {
            // already closed
        }
        return -1;
    }
    if (logger_.information()) {
        logger_.information("WebTunnel connection established for the device \"" + options_.deviceId +
                            "\" to Remote server \"" + target.toString());
    }
    return 0;
}

bool WebTunnelConnectionHandler::createPortForwarder()
{
    try {
        // A one-argument Timespan counts microseconds, so 5000 is 5 ms. With two arguments the
        // first is seconds, so (300, 0) is five minutes and (7200, 0) two hours.
        dispatcher_ = std::make_shared<Poco::WebTunnel::SocketDispatcher>(4, Poco::Timespan(5000), 10);
        forwarder_ = std::make_shared<Poco::WebTunnel::RemotePortForwarder>(
            *dispatcher_, webSocket_, hostAddress_, ports_, Poco::Timespan(300, 0));
        forwarder_->tunnelClosed += Poco::delegate(this, &WebTunnelConnectionHandler::onClose);
        forwarder_->setConnectTimeout(Poco::Timespan(10, 0));
        forwarder_->setLocalTimeout(Poco::Timespan(7200, 0));
        return true;
    } catch (std::exception const& e) {
        if (logger_.error()) {
            logger_.error(Poco::format("Failed to create the RemotePortForwarder at \"%s\" : %s",
                                       options_.reflectorUri, utilh::getWhat(e)));
        }
        return false;
    }
}

void WebTunnelConnectionHandler::onClose(int const& reason)
{
    static char const* const texts[] = {
        "WebTunnel connection gracefully closed.", "WebTunnel connection unexpectedly closed.",
        "WebTunnel connection closed due to error.", "WebTunnel connection closed due to timeout."};
    // Reasons 0 to 3 index the table, so 3 logs the timeout text; another value logs an empty text
    // instead of reading outside it. Subscribers are notified either way, in the calling thread.
    logger_.information(reason >= 0 && reason <= 3 ? texts[reason] : "");
    closed.notify(this);
}

void WebTunnelConnectionHandler::cleanupPortForwarder()
{
    if (!forwarder_) {
        return;
    }
    // Unsubscribed before stop(), so that a deliberate stop is not announced through closed.
    forwarder_->tunnelClosed -= Poco::delegate(this, &WebTunnelConnectionHandler::onClose);
    forwarder_->stop();
    // This is the dispatcher's own reset(), called while the object still exists. The pointer is
    // released two lines down, after the forwarder that refers to it.
    dispatcher_->reset();
    forwarder_.reset();
    dispatcher_.reset();
}

void WebTunnelConnectionHandler::cancelConnect()
{
    canceller_.cancel();
}

void WebTunnelConnectionHandler::allowConnect()
{
    canceller_.reset();
}

// Also succeeds with no tunnel up: the cleanup returns at once and a null session is skipped. The
// session object is kept after the abort, until createClientSession() replaces it.
int WebTunnelConnectionHandler::disconnect()
{
    try {
        cleanupPortForwarder();
        if (session_) {
            logger_.information("Aborting HTTPClientSession...");
            try {
                session_->abort();
            } catch (Poco::Exception const&) {
                // an already broken session
            }
        }
        logger_.information("Disconnected device \"" + options_.deviceId + "\" from Remote server \"" +
                            options_.reflectorUri + "\".");
        return 1;
    } catch (std::exception const& e) {
        if (logger_.error()) {
            logger_.error(Poco::format("Failed to disconnect from Remote server at \"%s\" : %s",
                                       options_.reflectorUri, utilh::getWhat(e)));
        }
        return -3;
    }
}

} // namespace tunnelagent
} // namespace arvolt
