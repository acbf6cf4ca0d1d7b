#include <Poco/WebTunnel/Frame.h>
#include <Poco/WebTunnel/RemotePortForwarder.h>
#include <Poco/WebTunnel/SocketDispatcher.h>

#include <arvolt/testsupport/TunnelReflector.h>
#include <arvolt/testsupport/WaitUntil.h>

#include <Poco/Buffer.h>
#include <Poco/Delegate.h>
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
#include <future>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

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

struct Tunnel
{
    arvolt::testsupport::EchoServer echo;
    RemoteSide* remoteSide = new RemoteSide;
    Poco::Net::HTTPServer server{remoteSide,
                                 Poco::Net::ServerSocket(Poco::Net::SocketAddress("127.0.0.1", 0)),
                                 new Poco::Net::HTTPServerParams};
    std::shared_ptr<WebSocket> device;
    std::shared_ptr<WebSocket> remote;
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
        remote->setReceiveTimeout(Poco::Timespan(10, 0));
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

    void sendRemote(Frame const& frame)
    {
        std::string const bytes = frame.write();
        remote->sendFrame(bytes.data(), static_cast<int>(bytes.size()), WebSocket::FRAME_BINARY);
    }

    Frame receiveRemote()
    {
        Poco::Buffer<char> buffer(0);
        int flags = 0;
        remote->receiveFrame(buffer, flags);
        return Frame::read(buffer.begin(), buffer.size());
    }
};

Frame data(Poco::UInt16 channel, std::string payload)
{
    Frame frame;
    frame.opcode = Frame::DATA;
    frame.channel = channel;
    frame.payload = std::move(payload);
    return frame;
}

TEST(RemotePortForwarder, CarriesTwoChannelsToTheLocalPortWhole)
{
    Tunnel t;
    t.sendRemote(Frame::open(1, t.echo.port()));
    t.sendRemote(Frame::open(2, t.echo.port()));
    std::string const first(20000, 'x');
    std::string const second = "second channel";
    t.sendRemote(data(1, first));
    t.sendRemote(data(2, second));
    std::map<Poco::UInt16, std::string> received;
    while (received[1].size() < first.size() || received[2].size() < second.size()) {
        Frame const frame = t.receiveRemote();
        ASSERT_EQ(frame.opcode, Frame::DATA);
        received[frame.channel] += frame.payload;
    }
    EXPECT_EQ(received[1], first);
    EXPECT_EQ(received[2], second);

    t.sendRemote(Frame{Frame::CLOSE, 1, {}});
    t.sendRemote(data(2, "still open"));
    Frame const answer = t.receiveRemote();
    EXPECT_EQ(answer.channel, 2);
    EXPECT_EQ(answer.payload, "still open");
}

TEST(RemotePortForwarder, RefusesAPortOutsideTheSet)
{
    Tunnel t;
    t.sendRemote(Frame::open(5, static_cast<Poco::UInt16>(t.echo.port() + 1)));
    Frame const refusal = t.receiveRemote();
    EXPECT_EQ(refusal.opcode, Frame::ERROR);
    EXPECT_EQ(refusal.channel, 5);
}

TEST(RemotePortForwarder, ReportsAGracefulCloseOnceAndStopWithoutAReport)
{
    {
        Tunnel t;
        t.remote->shutdown();
        ASSERT_TRUE(arvolt::testsupport::waitUntil([&] { return t.closes.load() == 1; }));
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
    ASSERT_TRUE(arvolt::testsupport::waitUntil([&] { return t.closes.load() == 1; }));
    EXPECT_EQ(t.reason.load(), RemotePortForwarder::CLOSE_TIMEOUT);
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
        t.sendRemote(Frame::open(1, t.echo.port()));
        t.sendRemote(data(1, "ping"));
        Frame const echoed = t.receiveRemote();
        ASSERT_EQ(echoed.opcode, Frame::DATA) << "round " << round;
        ASSERT_EQ(echoed.payload, "ping");
        t.sendRemote(Frame{Frame::CLOSE, 1, {}});
    }
    // The echo server closes its end once the forwarder closed its own.
    EXPECT_TRUE(arvolt::testsupport::waitUntil([&] { return openDescriptors() <= before; }))
        << openDescriptors() << " descriptors open, " << before << " before";
}

TEST(RemotePortForwarder, BytesBeforeACloseReachASlowLocalPeerWhole)
{
    // A peer with a small window that reads little at a time, so the bytes wait in the forwarder
    // when the close arrives.
    Poco::Net::ServerSocket listener;
    listener.bind(Poco::Net::SocketAddress("127.0.0.1", 0));
    listener.setReceiveBufferSize(4096); // before listen(), so that the window it offers is small
    listener.listen();
    std::future<std::string> received = std::async(std::launch::async, [&listener] {
        if (!listener.poll(Poco::Timespan(30, 0), Poco::Net::Socket::SELECT_READ)) {
            return std::string("no connection came");
        }
        Poco::Net::StreamSocket peer = listener.acceptConnection();
        peer.setReceiveTimeout(Poco::Timespan(30, 0));
        std::string all;
        char buffer[512];
        try {
            for (int n; (n = peer.receiveBytes(buffer, sizeof buffer)) > 0;) {
                all.append(buffer, static_cast<std::size_t>(n));
            }
        } catch (Poco::TimeoutException const&) {
            // the forwarder never closed the channel: the bytes so far are compared
        }
        return all;
    });
    Tunnel t(Poco::Timespan(300, 0), {listener.address().port()});
    t.sendRemote(Frame::open(1, listener.address().port()));
    std::string sent;
    for (int i = 0; i < 512; ++i) {
        std::string const block(16 * 1024, static_cast<char>('a' + i % 26));
        t.sendRemote(data(1, block));
        sent += block;
    }
    t.sendRemote(Frame{Frame::CLOSE, 1, {}});
    EXPECT_TRUE(received.get() == sent) << "the local peer did not get the bytes whole";
}

TEST(RemotePortForwarder, CarriesBulkBothWaysAtOnce)
{
    Tunnel t;
    t.sendRemote(Frame::open(1, t.echo.port()));
    std::size_t const blocks = 256;
    std::size_t const blockSize = 16 * 1024;
    std::string echoed;
    arvolt::testsupport::runBothOrAbort(
        [&] {
            for (std::size_t i = 0; i < blocks; ++i) {
                t.sendRemote(data(1, std::string(blockSize, static_cast<char>('a' + i % 26))));
            }
        },
        [] { return true; },
        [&] {
            while (echoed.size() < blocks * blockSize) {
                Frame const frame = t.receiveRemote();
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

} // namespace
