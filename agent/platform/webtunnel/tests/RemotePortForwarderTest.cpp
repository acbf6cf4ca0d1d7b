#include <Poco/WebTunnel/Frame.h>
#include <Poco/WebTunnel/RemotePortForwarder.h>
#include <Poco/WebTunnel/SocketDispatcher.h>

#include <arvolt/testsupport/TunnelReflector.h>
#include <arvolt/testsupport/WaitUntil.h>

#include <Poco/Buffer.h>
#include <Poco/Delegate.h>
#include <Poco/Exception.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/WebSocket.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <malloc.h>
#include <sys/socket.h>

namespace {

using arvolt::testsupport::TunnelEnd;
using arvolt::testsupport::waitUntil;
using Poco::Net::WebSocket;
using Poco::WebTunnel::Frame;
using Poco::WebTunnel::RemotePortForwarder;
using Poco::WebTunnel::SocketDispatcher;

// Hands the server side of each upgraded WebSocket to the test and holds it until released.
class RemoteSide : public Poco::Net::HTTPRequestHandlerFactory
{
public:
    std::promise<std::shared_ptr<WebSocket>> socket;
    std::promise<void> release;

    class Handler : public Poco::Net::HTTPRequestHandler
    {
    public:
        explicit Handler(RemoteSide& owner) : owner_(owner) {}
        void handleRequest(Poco::Net::HTTPServerRequest& request,
                           Poco::Net::HTTPServerResponse& response) override
        {
            owner_.socket.set_value(std::make_shared<WebSocket>(request, response));
            owner_.release.get_future().wait();
        }

    private:
        RemoteSide& owner_;
    };

    Poco::Net::HTTPRequestHandler* createRequestHandler(Poco::Net::HTTPServerRequest const&) override
    {
        return new Handler(*this);
    }
};

// A forwarder on a plain WebSocket whose remote side is the reflector's tunnel end.
struct Tunnel
{
    arvolt::testsupport::EchoServer echo;
    RemoteSide* remoteSide = new RemoteSide;
    Poco::Net::HTTPServer server{remoteSide,
                                 Poco::Net::ServerSocket(Poco::Net::SocketAddress("127.0.0.1", 0)),
                                 new Poco::Net::HTTPServerParams};
    std::shared_ptr<WebSocket> device;
    std::shared_ptr<WebSocket> remote;
    std::unique_ptr<TunnelEnd> end;
    SocketDispatcher dispatcher{4, Poco::Timespan(5000), 10};
    std::unique_ptr<RemotePortForwarder> forwarder;
    std::atomic<int> closes{0};
    std::atomic<int> reason{-1};

    explicit Tunnel(Poco::Timespan remoteTimeout = Poco::Timespan(300, 0), std::set<Poco::UInt16> ports = {})
    {
        ports.insert(echo.port());
        server.start();
        Poco::Net::HTTPClientSession session("127.0.0.1", server.port());
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/",
                                       Poco::Net::HTTPRequest::HTTP_1_1);
        Poco::Net::HTTPResponse response;
        device = std::make_shared<WebSocket>(session, request, response);
        remote = remoteSide->socket.get_future().get();
        end.reset(new TunnelEnd(remote));
        forwarder.reset(new RemotePortForwarder(dispatcher, device, Poco::Net::IPAddress("127.0.0.1"), ports,
                                                remoteTimeout));
        forwarder->tunnelClosed += Poco::delegate(this, &Tunnel::onClosed);
    }

    ~Tunnel()
    {
        forwarder->tunnelClosed -= Poco::delegate(this, &Tunnel::onClosed);
        forwarder->stop();
        remoteSide->release.set_value();
        server.stop();
    }

    void onClosed(void const*, int const& r)
    {
        reason = r;
        ++closes;
    }

    // The data of one channel until `size` bytes came; fails on any other frame.
    std::string receiveData(Poco::UInt16 channel, std::size_t size)
    {
        std::string got;
        while (got.size() < size) {
            Frame const frame = end->receive();
            EXPECT_EQ(frame.opcode, Frame::DATA);
            EXPECT_EQ(frame.channel, channel);
            if (frame.opcode != Frame::DATA || frame.channel != channel) {
                break;
            }
            got += frame.payload;
        }
        return got;
    }
};

// Bytes whose every position differs from its neighbours', so that a lost or repeated block shows.
std::string pattern(std::size_t size, std::size_t offset = 0)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((offset + i) * 7 % 251);
    }
    return bytes;
}

// A local service that takes a connection and reads nothing until the test asks it to.
class SilentService
{
public:
    explicit SilentService(std::size_t receiveBuffer = 0)
    {
        listener_.bind(Poco::Net::SocketAddress("127.0.0.1", 0));
        if (receiveBuffer > 0) {
            listener_.setReceiveBufferSize(static_cast<int>(receiveBuffer)); // before listen(): the window
        }
        listener_.listen();
    }

    Poco::UInt16 port() const { return listener_.address().port(); }

    // Reads everything on its own thread, until the connection ends or `size` bytes came.
    std::future<std::string> readAll(std::size_t size = std::string::npos)
    {
        return std::async(std::launch::async, [this, size] {
            if (!listener_.poll(Poco::Timespan(30, 0), Poco::Net::Socket::SELECT_READ)) {
                return std::string("no connection came");
            }
            Poco::Net::StreamSocket peer = listener_.acceptConnection();
            peer.setReceiveTimeout(Poco::Timespan(30, 0));
            std::string all;
            char buffer[512];
            try {
                while (all.size() < size) {
                    int const n = peer.receiveBytes(buffer, sizeof buffer);
                    if (n <= 0) {
                        break;
                    }
                    all.append(buffer, static_cast<std::size_t>(n));
                }
            } catch (Poco::TimeoutException const&) {
                // the forwarder never closed the channel: the bytes so far are compared
            }
            return all;
        });
    }

private:
    Poco::Net::ServerSocket listener_;
};

// Sends on a channel until the device grants nothing more, that is until the window is used and
// what the device holds can go nowhere; returns the bytes sent, empty if it never stalled.
std::string fillUntilStalled(TunnelEnd& end, Poco::UInt16 channel)
{
    std::string sent;
    while (sent.size() < 256u * 1024 * 1024) {
        std::uint64_t const window = end.window(channel);
        if (window == 0) {
            // Once the pong came, the device has read what was sent and granted what it drained.
            if (!end.ping()) {
                return {};
            }
            if (end.window(channel) == 0) {
                return sent;
            }
            continue;
        }
        std::string const block =
            pattern(static_cast<std::size_t>(std::min<std::uint64_t>(window, 65536)), sent.size());
        end.send(channel, block);
        sent += block;
    }
    return {};
}

TEST(RemotePortForwarder, CarriesTwoChannelsToTheLocalPortWhole)
{
    Tunnel t;
    t.end->open(1, t.echo.port());
    t.end->open(2, t.echo.port());
    std::string const first = pattern(3 * Frame::MAX_PAYLOAD + 20000);
    std::string const second = "second channel";
    t.end->send(1, first); // frames of the largest size and a shorter one
    t.end->send(2, second);
    std::map<Poco::UInt16, std::string> received;
    while (received[1].size() < first.size() || received[2].size() < second.size()) {
        Frame const frame = t.end->receive();
        ASSERT_EQ(frame.opcode, Frame::DATA);
        received[frame.channel] += frame.payload;
    }
    EXPECT_TRUE(received[1] == first);
    EXPECT_EQ(received[2], second);

    t.end->closeChannel(1);
    t.end->send(2, "still open");
    Frame const answer = t.end->receive();
    EXPECT_EQ(answer.channel, 2);
    EXPECT_EQ(answer.payload, "still open");
}

TEST(RemotePortForwarder, AnswersAnOpenOutsideTheSetAndOneOnANumberInUseApart)
{
    Tunnel t;
    t.end->open(5, static_cast<Poco::UInt16>(t.echo.port() + 1));
    Frame const refusal = t.end->receive();
    EXPECT_EQ(refusal.opcode, Frame::ERROR);
    EXPECT_EQ(refusal.channel, 5);

    t.end->open(6, t.echo.port());
    t.end->send(6, "first");
    EXPECT_EQ(t.receiveData(6, 5), "first");
    // A second open of the number, to any port, leaves the channel that has it as it is.
    for (Poco::UInt16 port : {t.echo.port(), static_cast<Poco::UInt16>(t.echo.port() + 1)}) {
        t.end->sendRaw(Frame::open(6, port).write());
        Frame const answer = t.end->receive();
        EXPECT_EQ(answer.opcode, Frame::IN_USE) << port;
        EXPECT_EQ(answer.channel, 6);
    }
    t.end->send(6, "goes on");
    EXPECT_EQ(t.receiveData(6, 7), "goes on");
}

TEST(RemotePortForwarder, ReportsAGracefulCloseOnceAndStopWithoutAReport)
{
    {
        Tunnel t;
        t.remote->shutdown();
        ASSERT_TRUE(waitUntil([&] { return t.closes.load() == 1; }));
        EXPECT_EQ(t.reason.load(), RemotePortForwarder::CLOSE_GRACEFUL);
    }
    {
        Tunnel t;
        t.forwarder->stop();
        t.remote->shutdown();
        EXPECT_EQ(t.closes.load(), 0);
    }
}

TEST(RemotePortForwarder, ASilentTunnelEndsAsATimeOut)
{
    Tunnel t(Poco::Timespan(0, 200000));
    ASSERT_TRUE(waitUntil([&] { return t.closes.load() == 1; }));
    EXPECT_EQ(t.reason.load(), RemotePortForwarder::CLOSE_TIMEOUT);
}

// Bytes the heap of every thread holds for the program, whatever the threads' stacks touched.
std::size_t heapInUse()
{
    struct mallinfo2 const info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

std::size_t openDescriptors()
{
    auto const entries = std::filesystem::directory_iterator("/proc/self/fd");
    return static_cast<std::size_t>(std::distance(begin(entries), end(entries)));
}

TEST(RemotePortForwarder, EndedChannelsAreForgottenAndTheirSocketsClosed)
{
    Tunnel t;
    std::size_t const before = openDescriptors();
    // One channel number over and over: a channel that was not forgotten would refuse the next open.
    for (int round = 0; round < 20; ++round) {
        t.end->open(1, t.echo.port());
        t.end->send(1, "ping");
        Frame const echoed = t.end->receive();
        ASSERT_EQ(echoed.opcode, Frame::DATA) << "round " << round;
        ASSERT_EQ(echoed.payload, "ping");
        t.end->closeChannel(1);
    }
    // The echo server closes its end once the forwarder closed its own.
    EXPECT_TRUE(waitUntil([&] { return openDescriptors() <= before; }))
        << openDescriptors() << " descriptors open, " << before << " before";
}

TEST(RemotePortForwarder, TenThousandChannelsOpenedAndClosedLeaveMemoryFlat)
{
    Tunnel t;
    std::size_t const batch = 8; // within what the echo server serves at once
    auto run = [&](std::size_t channels) {
        for (std::size_t done = 0; done < channels; done += batch) {
            for (Poco::UInt16 c = 1; c <= batch; ++c) {
                t.end->open(c, t.echo.port());
                t.end->send(c, "x");
            }
            std::set<Poco::UInt16> echoed;
            while (echoed.size() < batch) {
                Frame const frame = t.end->receive();
                if (frame.opcode != Frame::DATA) {
                    ADD_FAILURE() << "opcode " << int(frame.opcode) << " on channel " << frame.channel;
                    return false;
                }
                echoed.insert(frame.channel);
            }
            for (Poco::UInt16 c = 1; c <= batch; ++c) {
                t.end->closeChannel(c);
            }
        }
        return t.end->ping(); // the device has handled every close
    };
    ASSERT_TRUE(run(1000)); // what the process keeps once: buffers, the echo server's threads
    std::size_t const descriptors = openDescriptors();
    ASSERT_TRUE(waitUntil([&] { return openDescriptors() <= descriptors; }));
    std::size_t const heap = heapInUse();
    ASSERT_TRUE(run(9000));
    EXPECT_EQ(t.dispatcher.socketCount(), 1u) << "only the tunnel's socket stays";
    // Once the echo server closed its ends too, its buffers are free again.
    EXPECT_TRUE(waitUntil([&] { return openDescriptors() <= descriptors; }))
        << openDescriptors() << " descriptors open, " << descriptors << " before";
    // 9000 channels that each left 16 bytes behind would show.
    EXPECT_LT(static_cast<long>(heapInUse()) - static_cast<long>(heap), 64 * 1024)
        << "heap bytes in use after 9000 channels, beyond " << heap;
}

TEST(RemotePortForwarder, BytesBeforeACloseReachASlowLocalPeerWhileItsNumberServesAgain)
{
    // A peer with a small window that reads little at a time, so the bytes wait in the forwarder
    // when the close arrives.
    SilentService slow(4096);
    std::future<std::string> received = slow.readAll();
    Tunnel t(Poco::Timespan(300, 0), {slow.port()});
    t.end->open(1, slow.port());
    std::string const sent = pattern(8 * 1024 * 1024);
    t.end->send(1, sent);
    t.end->closeChannel(1);
    // The number is free at once, though its old channel still holds bytes.
    t.end->open(1, t.echo.port());
    t.end->send(1, "again");
    EXPECT_EQ(t.receiveData(1, 5), "again");
    EXPECT_TRUE(received.get() == sent) << "the local peer did not get the bytes whole";
}

TEST(RemotePortForwarder, CarriesBulkBothWaysAtOnce)
{
    Tunnel t;
    t.end->open(1, t.echo.port());
    std::size_t const blocks = 256;
    std::size_t const blockSize = 16 * 1024;
    std::string echoed;
    arvolt::testsupport::runBothOrAbort(
        [&] {
            for (std::size_t i = 0; i < blocks; ++i) {
                t.end->send(1, std::string(blockSize, static_cast<char>('a' + i % 26)));
            }
        },
        [] { return true; },
        [&] {
            while (echoed.size() < blocks * blockSize) {
                Frame const frame = t.end->receive();
                if (frame.opcode != Frame::DATA) {
                    return;
                }
                echoed += frame.payload;
            }
        },
        "bulk through the tunnel");
    ASSERT_EQ(echoed.size(), blocks * blockSize);
    for (std::size_t i = 0; i < blocks; ++i) {
        ASSERT_EQ(echoed.find_first_not_of(static_cast<char>('a' + i % 26), i * blockSize),
                  i + 1 == blocks ? std::string::npos : (i + 1) * blockSize)
            << "block " << i;
    }
}

TEST(RemotePortForwarder, ALocalServiceThatStopsReadingHoldsOnlyItsOwnChannel)
{
    SilentService silent;
    Tunnel t(Poco::Timespan(300, 0), {silent.port()});
    t.end->open(1, silent.port());
    t.end->open(2, t.echo.port());
    std::string const sent = fillUntilStalled(*t.end, 1);
    ASSERT_FALSE(sent.empty()) << "the device kept granting to a service that reads nothing";

    // The tunnel is read all the while: the other channel echoes and pings pass.
    for (int round = 0; round < 50; ++round) {
        std::string const block = pattern(Frame::MAX_PAYLOAD, static_cast<std::size_t>(round));
        t.end->send(2, block);
        ASSERT_TRUE(t.receiveData(2, block.size()) == block) << "round " << round;
        ASSERT_TRUE(t.end->ping()) << "round " << round;
    }
    EXPECT_EQ(t.closes.load(), 0);

    // Once the service reads, the held channel goes on where it stopped.
    std::future<std::string> received = silent.readAll(sent.size() + 5);
    t.end->send(1, "after");
    EXPECT_TRUE(received.get() == sent + "after") << "the stalled channel lost or reordered bytes";
}

TEST(RemotePortForwarder, TheDeviceSendsNoMoreThanTheWindowGranted)
{
    // A local service that says more than a window at once, to a remote side that grants nothing.
    Poco::Net::ServerSocket listener(Poco::Net::SocketAddress("127.0.0.1", 0));
    std::string const said = pattern(4 * Frame::CHANNEL_WINDOW);
    std::future<void> speaker = std::async(std::launch::async, [&] {
        if (listener.poll(Poco::Timespan(30, 0), Poco::Net::Socket::SELECT_READ)) {
            Poco::Net::StreamSocket peer = listener.acceptConnection();
            peer.sendBytes(said.data(), static_cast<int>(said.size()));
            char byte = 0;
            peer.setReceiveTimeout(Poco::Timespan(30, 0));
            peer.receiveBytes(&byte, 1); // held open until the channel ends
        }
    });
    Tunnel t(Poco::Timespan(300, 0), {listener.address().port()});
    t.end->holdGrants(true);
    t.end->open(1, listener.address().port());
    std::string got = t.receiveData(1, Frame::CHANNEL_WINDOW);
    ASSERT_EQ(got.size(), Frame::CHANNEL_WINDOW);
    // Data past the window before the pong would make the tunnel end refuse it.
    ASSERT_TRUE(t.end->ping()) << "the device sent past its window";
    t.end->holdGrants(false);
    got += t.receiveData(1, said.size() - got.size());
    EXPECT_TRUE(got == said);
    t.end->closeChannel(1);
    speaker.get();
}

TEST(RemotePortForwarder, BreaksOfTheFramingEndTheTunnelWithAnError)
{
    struct Case
    {
        char const* what;
        int status; // of the close frame the device sends
        std::function<void(Tunnel&)> send;
    };
    Case const cases[] = {
        {"a frame one byte past the limit", WebSocket::WS_PAYLOAD_TOO_BIG,
         [](Tunnel& t) {
             std::string frame = Frame{Frame::DATA, 1, pattern(Frame::MAX_PAYLOAD + 1)}.write();
             t.end->sendRaw(frame);
         }},
        {"a header that announces 300 MB", WebSocket::WS_PAYLOAD_TOO_BIG,
         [](Tunnel& t) {
             // Only the header and a little of the payload: the device must not wait for the rest.
             std::string header = {'\x82', '\x7f', 0, 0, 0, 0, '\x11', '\xe1', '\xa3', 0};
             header += Frame{Frame::DATA, 1, "some"}.write();
             ASSERT_EQ(::send(t.remote->impl()->sockfd(), header.data(), header.size(), MSG_NOSIGNAL),
                       static_cast<ssize_t>(header.size()));
         }},
        {"data past the window", WebSocket::WS_PROTOCOL_ERROR,
         [](Tunnel& t) {
             // A channel held at its window, then one frame more.
             ASSERT_FALSE(fillUntilStalled(*t.end, 1).empty());
             t.end->sendRaw(Frame{Frame::DATA, 1, pattern(Frame::MAX_PAYLOAD)}.write());
         }},
    };
    for (Case const& c : cases) {
        SilentService silent;
        Tunnel t(Poco::Timespan(300, 0), {silent.port()});
        t.end->open(1, silent.port());
        c.send(t);
        ASSERT_TRUE(waitUntil([&] { return t.closes.load() == 1; })) << c.what;
        EXPECT_EQ(t.reason.load(), RemotePortForwarder::CLOSE_ERROR) << c.what;
        EXPECT_THROW(
            for (;;) { t.end->receive(); }, Poco::IOException)
            << c.what;
        EXPECT_EQ(t.end->closeStatus(), c.status) << c.what;
    }
}

} // namespace
