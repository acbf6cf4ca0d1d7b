/*
 * Runs one thread that alternates between announcing the published advertisements and listening
 * for those of others. The mutex guards the advertisement list, which publish() may extend while
 * the thread runs, and the atomic flag tells the thread to end. After stop() the responder can be
 * started again with the same list.
 */
#include <Poco/UPnP/SSDP/SSDPResponder.h>

#include <Poco/Timespan.h>
#include <Poco/UPnP/SSDP/SSDPMessage.h>

#include <algorithm>
#include <chrono>

namespace Poco {
namespace UPnP {
namespace SSDP {

const Poco::UInt16 SSDPResponder::MULTICAST_PORT;

namespace {

// How often the thread looks at its stop flag while it waits for datagrams.
Poco::Timespan const pollPeriod(0, 100 * 1000);

} // namespace

Poco::Net::IPAddress SSDPResponder::groupAddress()
{
    return Poco::Net::IPAddress("239.255.255.250");
}

SSDPResponder::SSDPResponder(Poco::Net::MulticastSocket const& socket) : socket_(socket), stopping_(false) {}

SSDPResponder::~SSDPResponder()
{
    // A std::thread destroyed while joinable terminates the process, and run() uses the members,
    // so the thread has to end first.
    stop(STOP_QUIET);
}

void SSDPResponder::publish(Advertisement::Ptr advertisement)
{
    if (advertisement.isNull()) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    advertisements_.push_back(advertisement);
}

void SSDPResponder::start()
{
    if (thread_.joinable()) {
        return;
    }
    // Cleared before the thread exists; otherwise a restart after stop() would leave the loop at
    // once.
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
}

void SSDPResponder::stop(StopMode mode)
{
    if (!thread_.joinable()) {
        return;
    }
    stopping_ = true;
    // Joining before the bye-bye keeps the thread from sending another alive after it. A handler
    // of advertisementSeen must not call stop(), since it runs on the thread being joined.
    thread_.join();
    if (mode == STOP_BYEBYE) {
        sendAll(false);
    }
}

void SSDPResponder::sendAll(bool alive)
{
    std::vector<Advertisement::Ptr> advertisements;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Sending works on a copy, so publish() is not held up by the network.
        advertisements = advertisements_;
    }
    Poco::Net::SocketAddress const group(groupAddress(), MULTICAST_PORT);
    for (auto const& advertisement : advertisements) {
        std::string const text = SSDPMessage::notify(*advertisement, alive);
        try {
            socket_.sendTo(text.data(), static_cast<int>(text.size()), group);
        } catch (Poco::Exception const&) {
            // A lost announcement is renewed; a socket without a route sends nothing.
        }
    }
}

void SSDPResponder::run()
{
    using Clock = std::chrono::steady_clock;
    Clock::time_point nextSend = Clock::now();
    char buffer[4096];
    while (!stopping_) {
        if (Clock::now() >= nextSend) {
            sendAll(true);
            int lifetime = 0;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // The shortest lifetime sets the pace: 30 and 10 give 10, so the next round is
                // 5000 ms away. With nothing published it stays 0 and the 1000 ms floor applies.
                for (auto const& advertisement : advertisements_) {
                    lifetime = lifetime == 0 ? advertisement->lifetime()
                                             : std::min(lifetime, advertisement->lifetime());
                }
            }
            // Renewed at half the lifetime, at least once a second.
            nextSend = Clock::now() + std::chrono::milliseconds(std::max(1000, lifetime * 500));
        }
        try {
            // The short poll bounds how long a stop request or a due renewal waits when no
            // datagram comes.
            if (!socket_.poll(pollPeriod, Poco::Net::Socket::SELECT_READ)) {
                continue;
            }
            Poco::Net::SocketAddress sender;
            int const received = socket_.receiveFrom(buffer, sizeof(buffer), sender);
            if (received <= 0) {
                continue;
            }
            Advertisement::Ptr const advertisement =
                SSDPMessage::parseAlive(buffer, static_cast<std::size_t>(received), sender);
            if (!advertisement.isNull()) {
                advertisementSeen.notify(this, advertisement);
            }
        } catch (Poco::Exception const&) {
            // A failed receive or handler leaves the responder running.
        } catch (std::exception const&) {
        }
    }
}

} // namespace SSDP
} // namespace UPnP
} // namespace Poco
