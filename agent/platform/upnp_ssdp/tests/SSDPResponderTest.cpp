/*
 * Checks the SSDP text format in memory and the responder over a real multicast path. The format
 * tests feed hand-written and generated datagrams to the parser. The responder tests run in a
 * network namespace with a host and a peer end: in one the responder announces from the host and a
 * plain socket listens on the peer, in the other the responder listens on the peer and a plain
 * socket sends. Peer sockets are created and destroyed inside onPeer().
 */
#include <Poco/UPnP/SSDP/SSDPMessage.h>
#include <Poco/UPnP/SSDP/SSDPResponder.h>

#include <arvolt/mockyard/NetworkNamespace.h>
#include <arvolt/testsupport/WaitUntil.h>

#include <Poco/Delegate.h>
#include <Poco/Net/NetworkInterface.h>
#include <Poco/UUID.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

using arvolt::testHelper::NetworkNamespace;
using Poco::UPnP::SSDP::Advertisement;
using Poco::UPnP::SSDP::SSDPMessage;
using Poco::UPnP::SSDP::SSDPResponder;

namespace {

Poco::Net::SocketAddress const from("10.77.0.1", 1900);

// Parses the text as if it had come from the fixed address above, which the tests then expect back
// as the sender.
Advertisement::Ptr read(std::string const& text)
{
    return SSDPMessage::parseAlive(text.data(), text.size(), from);
}

// Builds a well-formed alive datagram in which just NT, and the USN ending in it, vary; the tests
// derive their bad input from it too.
std::string alive(std::string const& nt)
{
    return "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nCACHE-CONTROL: max-age=30\r\n"
           "LOCATION: http://10.77.0.1:8000\r\nNT: " +
           nt + "\r\nNTS: ssdp:alive\r\nUSN: uuid:x::" + nt + "\r\n\r\n";
}

TEST(SSDPMessage, KindComesFromTheNotificationType)
{
    struct Case
    {
        std::string nt;
        int kind;
    };
    // One NT for each value of Advertisement::Type, so every accepting branch of typeOf() is
    // taken.
    Case const cases[] = {{"upnp:rootdevice", Advertisement::ROOT_DEVICE},
                          {"uuid:2fac1234-31f8-11b4-a222-08002b34c003", Advertisement::DEVICE},
                          {"urn:schemas-upnp-org:device:Collector:1", Advertisement::DEVICE_TYPE},
                          {"urn:schemas-upnp-org:service:Relay:1", Advertisement::SERVICE_TYPE}};
    for (Case const& c : cases) {
        Advertisement::Ptr const advertisement = read(alive(c.nt));
        // An assertion rather than an expectation, because the checks below dereference the
        // pointer.
        ASSERT_FALSE(advertisement.isNull()) << c.nt;
        EXPECT_EQ(advertisement->type(), c.kind) << c.nt;
        EXPECT_EQ(advertisement->notificationType(), c.nt);
        EXPECT_EQ(advertisement->location(), "http://10.77.0.1:8000");
        EXPECT_EQ(advertisement->lifetime(), 30);
        EXPECT_EQ(advertisement->sender(), from);
    }
}

TEST(SSDPMessage, MalformedOrOtherDatagramsAreDropped)
{
    std::string const good = alive("upnp:rootdevice");
    std::string byebye = good;
    // Changes NTS alone, so a rejection can come from nothing but the bye-bye.
    byebye.replace(byebye.find("ssdp:alive"), 10, "ssdp:byebye");
    // Each text stops the parser at its own point: no start line at all, a start line that is not
    // NOTIFY, another method, a bye-bye NTS, an unknown NT, and a header without a colon.
    for (std::string const& text :
         {std::string(), std::string("garbage"),
          std::string("M-SEARCH * HTTP/1.1\r\nNT: upnp:rootdevice\r\n\r\n"), byebye, alive("something:else"),
          std::string("NOTIFY * HTTP/1.1\r\nno colon here\r\n\r\n")}) {
        EXPECT_TRUE(read(text).isNull()) << text;
    }
}

TEST(SSDPMessage, WrittenNotificationsAreReadBack)
{
    // The class has a protected destructor, so the object must live on the heap under a
    // reference-counting pointer.
    Advertisement::Ptr const ptr(new Advertisement(Poco::UUID("2fac1234-31f8-11b4-a222-08002b34c003"),
                                                   Poco::UPnP::URN("urn:schemas-upnp-org:device:Collector:1"),
                                                   "http://10.77.0.1:8000", 10));
    Advertisement const& made = *ptr;
    EXPECT_EQ(made.usn(),
              "uuid:2fac1234-31f8-11b4-a222-08002b34c003::urn:schemas-upnp-org:device:Collector:1");
    // A locally made advertisement has no datagram behind it, so its sender equals a
    // default-constructed address.
    EXPECT_EQ(made.sender(), Poco::Net::SocketAddress());
    std::string const text = SSDPMessage::notify(made, true);
    EXPECT_NE(text.find("CACHE-CONTROL: max-age=10\r\n"), std::string::npos);
    Advertisement::Ptr const back = read(text);
    ASSERT_FALSE(back.isNull());
    // The USN is composed in the constructor, so equality here covers both the writing and the
    // reading of that header.
    EXPECT_EQ(back->usn(), made.usn());
    EXPECT_NE(SSDPMessage::notify(made, false).find("NTS: ssdp:byebye"), std::string::npos);
}

// Collects the datagrams that reach the group on the peer's end.
struct Listener
{
    explicit Listener(std::string const& interface)
        : socket(Poco::Net::SocketAddress(Poco::Net::IPAddress(), SSDPResponder::MULTICAST_PORT), true)
    {
        // Membership is tied to the named interface, so the group's traffic is taken from that end
        // of the pair.
        socket.joinGroup(SSDPResponder::groupAddress(), Poco::Net::NetworkInterface::forName(interface));
    }
    // Blocks until count datagrams have come and returns them in order of arrival. Each wait is
    // limited to 30 seconds, after which the receive throws and the test fails instead of hanging.
    std::vector<std::string> receive(std::size_t count)
    {
        std::vector<std::string> texts;
        char buffer[4096];
        socket.setReceiveTimeout(Poco::Timespan(30, 0));
        while (texts.size() < count) {
            Poco::Net::SocketAddress sender;
            int const n = socket.receiveFrom(buffer, sizeof(buffer), sender);
            texts.emplace_back(buffer, static_cast<std::size_t>(n));
            EXPECT_EQ(sender.host().toString(), NetworkNamespace::hostAddress);
        }
        return texts;
    }
    Poco::Net::MulticastSocket socket;
};

TEST(SSDPResponder, AnnouncesRenewsAndSaysByeByeAcrossTheVethPair)
{
    NetworkNamespace::run(NetworkNamespace::TwoHosts, [](NetworkNamespace& net) {
        std::unique_ptr<Listener> listener;
        // The listener joins the group before the responder starts, so the first announcement is
        // not missed.
        net.onPeer([&] { listener = std::make_unique<Listener>(NetworkNamespace::peerInterface); });
        auto const host = Poco::Net::NetworkInterface::forName(NetworkNamespace::hostInterface);
        Poco::Net::MulticastSocket socket(
            Poco::Net::SocketAddress(NetworkNamespace::hostAddress, SSDPResponder::MULTICAST_PORT), true);
        // Selects the interface that outgoing multicast leaves by, instead of leaving it to the
        // routing table.
        socket.setInterface(host);
        SSDPResponder responder(socket);
        // A lifetime of 2 seconds gives a renewal after 2 * 500 = 1000 ms, so the second datagram
        // awaited below arrives after about a second and proves the renewal.
        responder.publish(new Advertisement(Poco::UUID("2fac1234-31f8-11b4-a222-08002b34c003"),
                                            Poco::UPnP::URN("urn:schemas-upnp-org:device:Collector:1"),
                                            "http://10.77.0.1:8000", 2));
        responder.start();
        std::vector<std::string> texts;
        net.onPeer([&] { texts = listener->receive(2); });
        for (std::string const& text : texts) {
            EXPECT_EQ(text.rfind("NOTIFY * HTTP/1.1\r\n", 0), 0u);
            EXPECT_NE(text.find("NTS: ssdp:alive"), std::string::npos);
            EXPECT_NE(text.find("CACHE-CONTROL: max-age=2"), std::string::npos);
            EXPECT_NE(text.find("LOCATION: http://10.77.0.1:8000"), std::string::npos);
            EXPECT_NE(text.find("NT: urn:schemas-upnp-org:device:Collector:1"), std::string::npos);
        }
        responder.stop(SSDPResponder::STOP_BYEBYE);
        bool byebye = false;
        net.onPeer([&] {
            // Alive renewals sent before the stop may still be queued ahead of the bye-bye, so up
            // to five datagrams are read in search of it.
            for (int i = 0; i < 5 && !byebye; ++i) {
                byebye = listener->receive(1).back().find("NTS: ssdp:byebye") != std::string::npos;
            }
            listener.reset();
        });
        EXPECT_TRUE(byebye);
    });
}

TEST(SSDPResponder, ReportsWhatItHearsWithTheSender)
{
    NetworkNamespace::run(NetworkNamespace::TwoHosts, [](NetworkNamespace& net) {
        std::mutex mutex;
        std::vector<Advertisement::Ptr> seen;
        // onSeen() runs on the responder's thread while the test thread reads the vector, hence
        // the shared mutex.
        struct Sink
        {
            std::mutex* mutex;
            std::vector<Advertisement::Ptr>* seen;
            void onSeen(Advertisement::Ptr const& advertisement)
            {
                std::lock_guard<std::mutex> lock(*mutex);
                seen->push_back(advertisement);
            }
        } sink{&mutex, &seen};
        std::unique_ptr<Poco::Net::MulticastSocket> socket;
        std::unique_ptr<SSDPResponder> listener;
        net.onPeer([&] {
            socket = std::make_unique<Poco::Net::MulticastSocket>(
                Poco::Net::SocketAddress(Poco::Net::IPAddress(), SSDPResponder::MULTICAST_PORT), true);
            auto const peer = Poco::Net::NetworkInterface::forName(NetworkNamespace::peerInterface);
            socket->joinGroup(SSDPResponder::groupAddress(), peer);
            listener = std::make_unique<SSDPResponder>(*socket);
            // Subscribed before start(), so no notification is reported without a handler.
            listener->advertisementSeen += Poco::delegate(&sink, &Sink::onSeen);
            listener->start();
        });
        // Port 0 lets the system pick a port, which is why the sender check at the end compares
        // the host alone.
        Poco::Net::MulticastSocket sender(Poco::Net::SocketAddress(NetworkNamespace::hostAddress, 0), true);
        sender.setInterface(Poco::Net::NetworkInterface::forName(NetworkNamespace::hostInterface));
        std::string const text = alive("upnp:rootdevice");
        Poco::Net::SocketAddress const group(SSDPResponder::groupAddress(), SSDPResponder::MULTICAST_PORT);
        // The condition sends anew each time it is evaluated, so one lost datagram does not fail
        // the test. Several copies may be seen, and the checks look at the first.
        EXPECT_TRUE(arvolt::testsupport::waitUntil([&] {
            sender.sendTo(text.data(), static_cast<int>(text.size()), group);
            std::lock_guard<std::mutex> lock(mutex);
            return !seen.empty();
        }));
        net.onPeer([&] {
            // Stopping joins the thread, so no handler is running when the delegate is removed and
            // the objects go away.
            listener->stop(SSDPResponder::STOP_QUIET);
            listener->advertisementSeen -= Poco::delegate(&sink, &Sink::onSeen);
            listener.reset();
            socket.reset();
        });
        std::lock_guard<std::mutex> lock(mutex);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.front()->type(), Advertisement::ROOT_DEVICE);
        EXPECT_EQ(seen.front()->sender().host().toString(), NetworkNamespace::hostAddress);
    });
}

} // namespace
