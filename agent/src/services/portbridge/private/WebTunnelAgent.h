#pragma once

#include "ConnectOptions.h"
#include "WebTunnelConnectionHandler.h"

#include <arvolt/service/DelayCalculator.h>
#include <arvolt/service/ServiceForward.h>
#include <arvolt/service/ServiceStatusHelper.h>

#include <Poco/Event.h>
#include <Poco/Mutex.h>
#include <Poco/Runnable.h>
#include <Poco/Thread.h>

#include <atomic>
#include <set>
#include <string>

namespace arvolt {

namespace tunnelagent {

// Keeps the tunnel up: a loop thread connects, waits with a growing delay after failures and ends
// once a tunnel stands; a closed tunnel starts it again.
class WebTunnelAgent : public Poco::Runnable
{
public:
    explicit WebTunnelAgent(Poco::Logger& logger);
    ~WebTunnelAgent() override;

    void init(core::streamcore::StreamRepository const& streams, ConfigOptions const& configOptions,
              ConnectOptions const& connectOptions);
    void enableConnection(bool enable);
    void restart(std::string const& domainId, std::string const& devicePassword);
    void shutdown();
    void run() override;

    std::set<Poco::UInt16> const& ports() const { return ports_; }

private:
    bool validatePortForwarders(std::string const& ports);
    bool isPortExistsInPortForwarders(Poco::UInt16 port) const;
    void doEnableConnection(bool enable);
    void startWebTunnelConnect();
    int doConnect();
    int doDisconnect();
    void onClose(void const* sender);
    void reportConnect(int result) const;
    bool loopMayEnd();
    void joinLoop();

    ConfigOptions configOptions_;
    ConnectOptions connectOptions_;
    ServiceStatusHelper statusHelper_;
    WebTunnelConnectionHandler handler_;
    Poco::Logger& logger_;
    std::atomic<int> stopRequested_;
    std::atomic<int> connectionEnabled_;
    DelayCalculator reconnectDelay_;
    Poco::Thread thread_;
    Poco::Event wakeEvent_;
    Poco::Mutex mutex_;
    Poco::Mutex startMutex_;      // one loop thread, whoever starts it
    Poco::Mutex connectionMutex_; // a connection attempt and a disconnect never overlap
    bool threadStarted_;          // under startMutex_, as the two below
    bool loopRunning_;            // from the start of the loop until it decided to end
    bool startPending_;           // a start came while the loop ran: it must not end on success
    std::set<Poco::UInt16> ports_;
};

} // namespace tunnelagent
} // namespace arvolt
