#pragma once

#include <Poco/BasicEvent.h>
#include <Poco/Net/IPAddress.h>
#include <Poco/Net/MulticastSocket.h>
#include <Poco/UPnP/SSDP/Advertisement.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace Poco {
namespace UPnP {
namespace SSDP {

// Sends the published advertisements to the SSDP group and renews them every half lifetime, and
// reports the "ssdp:alive" notifications that reach its socket. Works on the caller's socket as it
// is bound and configured; one thread of its own does both, from start() to stop().
class SSDPResponder
{
public:
    enum StopMode { STOP_QUIET = 0, STOP_BYEBYE = 1 };

    static const Poco::UInt16 MULTICAST_PORT = 1900;
    static Poco::Net::IPAddress groupAddress();

    explicit SSDPResponder(Poco::Net::MulticastSocket const& socket);
    ~SSDPResponder();
    SSDPResponder(SSDPResponder const&) = delete;
    SSDPResponder& operator=(SSDPResponder const&) = delete;

    void publish(Advertisement::Ptr advertisement);
    void start();
    // Ends the thread; with STOP_BYEBYE sends "ssdp:byebye" for every published advertisement.
    void stop(StopMode mode);

    // Fired on the responder's thread for every received alive notification.
    Poco::BasicEvent<Advertisement::Ptr const> advertisementSeen;

private:
    void run();
    void sendAll(bool alive);

    Poco::Net::MulticastSocket socket_;
    std::mutex mutex_;
    std::vector<Advertisement::Ptr> advertisements_;
    std::atomic<bool> stopping_;
    std::thread thread_;
};

} // namespace SSDP
} // namespace UPnP
} // namespace Poco
