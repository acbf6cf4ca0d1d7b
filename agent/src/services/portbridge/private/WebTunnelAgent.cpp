/*
 * Checks the tunnel settings and runs the reconnect loop on its own thread. After init,
 * enableConnection starts the loop; each round waits for wakeEvent_ or the delay, then doConnect
 * drops the old tunnel and opens a new one through the handler. The loop ends on success, and the
 * handler's closed event starts it again through onClose. startMutex_ guards the three thread
 * flags, connectionMutex_ the attempts and disconnects; where both are held, connectionMutex_ is
 * taken first. stopRequested_ is never cleared, so an agent that was shut down cannot be started
 * again.
 */
#include "WebTunnelAgent.h"

#include <arvolt/service/ServiceExceptions.h>

#include <Poco/Delegate.h>
#include <Poco/Format.h>
#include <Poco/Logger.h>
#include <Poco/NumberParser.h>
#include <Poco/String.h>
#include <Poco/StringTokenizer.h>
#include <Poco/URI.h>

namespace arvolt {
namespace tunnelagent {

namespace {

std::string const portsReason = "Failed to connect to the remote server.Check the ports configuration!";

void failInit(Poco::Logger& logger, std::string const& reason)
{
    if (logger.error()) {
        logger.error(reason);
    }
    throw ServiceInitException(reason);
}

} // namespace

WebTunnelAgent::WebTunnelAgent(Poco::Logger& logger)
    : handler_(logger), logger_(logger), stopRequested_(0), connectionEnabled_(0),
      reconnectDelay_(1000, 60000, 1), wakeEvent_(Poco::Event::EVENT_AUTORESET), threadStarted_(false),
      loopRunning_(false), startPending_(false)
{
    handler_.closed += Poco::delegate(this, &WebTunnelAgent::onClose);
}

// The flag is set under startMutex_, so a start has either finished before it or sees it and does
// nothing. The event is detached only after the join.
WebTunnelAgent::~WebTunnelAgent()
{
    {
        Poco::Mutex::ScopedLock lock(startMutex_);
        stopRequested_ = 1;
    }
    wakeEvent_.set();
    joinLoop();
    handler_.closed -= Poco::delegate(this, &WebTunnelAgent::onClose);
}

// The flag is taken and cleared under the lock, but the join runs outside it because the ending
// loop needs startMutex_ to clear loopRunning_. A second call finds the flag false and returns.
void WebTunnelAgent::joinLoop()
{
    bool started = false;
    {
        Poco::Mutex::ScopedLock lock(startMutex_);
        started = threadStarted_;
        threadStarted_ = false; // a thread is joined once
    }
    if (started) {
        thread_.join(); // no new start after stopRequested_, so the thread object stays this one
    }
}

// validatePortForwarders must come first because it fills ports_, which the next check searches.
// With Ports "80" and no HttpPort, the default 8000 is not in the list and init throws.
void WebTunnelAgent::init(core::streamcore::StreamRepository const& streams,
                          ConfigOptions const& configOptions, ConnectOptions const& connectOptions)
{
    if (!validatePortForwarders(connectOptions.ports)) {
        failInit(logger_, portsReason);
    }
    Poco::UInt16 const httpPort = static_cast<Poco::UInt16>(connectOptions.httpPort);
    if (!isPortExistsInPortForwarders(httpPort)) {
        failInit(logger_,
                 Poco::format("Port (%hu) not in list of forwarded ports.Check the ports configuration!",
                              httpPort));
    }
    // The reflector is reached over TLS only: its certificate authenticates it.
    if (Poco::URI(connectOptions.reflectorUri).getScheme() != "https") {
        failInit(logger_, "WebTunnelAgent Configuration: ReflectorURI must use https");
    }
    statusHelper_.init(streams, configOptions.type, configOptions.name);
    statusHelper_.setStatus(false, 0, "");
    configOptions_ = configOptions;
    connectOptions_ = connectOptions;
    handler_.init(connectOptions_, ports_);
}

// Rebuilds ports_ from the text: "80; 8000,,80" gives 80 and 8000, as blanks are trimmed, empty
// pieces skipped and duplicates dropped by the set. Parsing as int lets 70000 be seen and refused
// before the narrowing cast. A piece that is not a number makes NumberParser throw.
bool WebTunnelAgent::validatePortForwarders(std::string const& ports)
{
    if (ports.empty()) {
        if (logger_.error()) {
            logger_.error("No ports defined in the WebTunnel configuration.");
        }
        return false;
    }
    ports_.clear();
    Poco::StringTokenizer const pieces(
        ports, ";,", Poco::StringTokenizer::TOK_TRIM | Poco::StringTokenizer::TOK_IGNORE_EMPTY);
    for (std::string const& piece : pieces) {
        int const port = Poco::NumberParser::parse(piece);
        if (port < 1 || port > 65535) {
            if (logger_.error()) {
                logger_.error(Poco::format("Out-of-range port number specified in configuration: %d", port));
            }
            return false;
        }
        ports_.insert(static_cast<Poco::UInt16>(port));
    }
    return true;
}

bool WebTunnelAgent::isPortExistsInPortForwarders(Poco::UInt16 port) const
{
    // Reached with text such as ";,", which is not empty but holds no piece, so
    // validatePortForwarders returned true.
    if (ports_.empty()) {
        if (logger_.error()) {
            logger_.error("Port forwarder list is empty.");
        }
        return false;
    }
    if (ports_.count(port) != 0) {
        return true;
    }
    if (logger_.error()) {
        logger_.error("Configured port doesn't exists in the Port forwarder list.");
    }
    return false;
}

void WebTunnelAgent::enableConnection(bool enable)
{
    if (!enable) {
        // Before the locks: an attempt in flight holds them until it ends.
        handler_.cancelConnect();
    }
    Poco::Mutex::ScopedLock lock(mutex_);
    doEnableConnection(enable);
    wakeEvent_.set();
}

// A repeated request changes nothing here, so a second enable starts no second loop; the caller
// still sets wakeEvent_, which cuts a waiting loop's delay short.
void WebTunnelAgent::doEnableConnection(bool enable)
{
    if ((connectionEnabled_ != 0) == enable) {
        return;
    }
    connectionEnabled_ = enable ? 1 : 0;
    if (enable) {
        handler_.allowConnect();
        startWebTunnelConnect();
    } else {
        doDisconnect();
    }
}

void WebTunnelAgent::startWebTunnelConnect()
{
    Poco::Mutex::ScopedLock lock(startMutex_);
    if (stopRequested_ != 0) {
        return;
    }
    if (loopRunning_) {
        // The loop may be about to end on a tunnel that has just closed: it must go on instead.
        startPending_ = true;
        wakeEvent_.set();
        return;
    }
    // Joining under startMutex_ cannot deadlock: loopRunning_ is false, and the loop does not take
    // this mutex again after clearing it.
    if (threadStarted_) {
        thread_.join(); // the loop of the last tunnel has ended
    }
    loopRunning_ = true;
    startPending_ = false;
    // Before the loop starts, so that its first attempt's lines come after this one.
    if (logger_.information()) {
        logger_.information(
            Poco::format("WebTunnelAgent connection initiated for Device [%s].", connectOptions_.deviceId));
    }
    thread_.start(*this);
    threadStarted_ = true;
    // Ends the new loop's first wait at once, so the first attempt does not sit out the delay.
    wakeEvent_.set();
}

// Decides and clears loopRunning_ in one locked step: a close report either sets startPending_
// before it and keeps the loop, or comes after it and starts a new thread.
bool WebTunnelAgent::loopMayEnd()
{
    Poco::Mutex::ScopedLock lock(startMutex_);
    if (startPending_ && stopRequested_ == 0) {
        startPending_ = false;
        return false;
    }
    loopRunning_ = false;
    return true;
}

void WebTunnelAgent::run()
{
    while (stopRequested_ == 0) {
        wakeEvent_.tryWait(static_cast<long>(reconnectDelay_.value()));
        if (stopRequested_ != 0) {
            break;
        }
        // While disabled, the loop stays alive and looks again after each wait, with the delay
        // reset.
        if (connectionEnabled_ == 0) {
            reconnectDelay_.reset();
            continue;
        }
        if (doConnect() == 0) {
            reconnectDelay_.reset();
            if (loopMayEnd()) {
                return;
            }
            continue; // the new tunnel closed already: at once again
        }
        reconnectDelay_.calculate();
        if (logger_.information()) {
            logger_.information(Poco::format("Will reconnect to Remote server %.1f secs.",
                                             static_cast<double>(reconnectDelay_.value()) / 1000.0));
        }
    }
    Poco::Mutex::ScopedLock lock(startMutex_);
    loopRunning_ = false;
}

// Returns 0 on success. The lock is held for the whole attempt; Poco::Mutex is recursive, so
// doDisconnect may take it again.
int WebTunnelAgent::doConnect()
{
    Poco::Mutex::ScopedLock lock(connectionMutex_);
    if (connectionEnabled_ == 0 || stopRequested_ != 0) {
        return -1;
    }
    int r = doDisconnect();
    if (r == 1) {
        {
            // Only a close of the tunnel made now may keep the loop going after success.
            Poco::Mutex::ScopedLock lock(startMutex_);
            startPending_ = false;
        }
        r = handler_.connect();
    }
    reportConnect(r);
    return r;
}

void WebTunnelAgent::reportConnect(int result) const
{
    std::string text = "unknown error";
    switch (result) {
    case 0:
        text = "WebTunnel connection is successful.";
        break;
    case -1:
        text = "WebTunnel connection is failed";
        break;
    case -2:
        text = "WebTunnel unsupported protocol.";
        break;
    case -3:
        text = "WebTunnel disconnect is failed.";
        break;
    default:
        break;
    }
    statusHelper_.setStatus(result == 0, static_cast<signed char>(result), text);
}

int WebTunnelAgent::doDisconnect()
{
    Poco::Mutex::ScopedLock lock(connectionMutex_);
    int const r = handler_.disconnect();
    if (r == 1) {
        statusHelper_.setStatus(false, 1, "WebTunnel is successfully disconnected.");
    }
    return r;
}

void WebTunnelAgent::onClose(void const*)
{
    startWebTunnelConnect();
}

// May be called twice, as by the service's shutdown and its destructor: only the first call
// disconnects. Cancelling comes before doDisconnect, which would otherwise wait on
// connectionMutex_ until the attempt ended by itself.
void WebTunnelAgent::shutdown()
{
    bool first = false;
    {
        // After this no loop can start; joining outside the lock lets a close report still finish.
        Poco::Mutex::ScopedLock lock(startMutex_);
        first = stopRequested_.exchange(1) == 0;
    }
    handler_.cancelConnect();
    wakeEvent_.set();
    if (first) {
        doDisconnect();
    }
    joinLoop();
}

// connectionMutex_ keeps the credentials from changing in the middle of an attempt; the enable
// then also undoes an earlier stop.
void WebTunnelAgent::restart(std::string const& domainId, std::string const& devicePassword)
{
    {
        Poco::Mutex::ScopedLock lock(connectionMutex_);
        handler_.updateConfig(domainId, devicePassword);
    }
    enableConnection(true);
}

} // namespace tunnelagent
} // namespace arvolt
