/*
 * Exercises a TCP relay that listens on its own port and passes bytes between a client and a
 * target server. The relay runs on a separate thread while the test thread starts, pauses,
 * resumes, stops and shuts it down. A running thread alone relays nothing: start() has to be
 * called as well. The tests connect a client to the relay, accept the matching connection at the
 * target and compare what arrives at either end. Shutdown comes before the join, because it is
 * what ends the thread.
 */
#include <arvolt/mockyard/TcpProxyForwarder.h>

#include <Poco/Net/NetException.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Thread.h>
#include <Poco/Timespan.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using arvolt::testHelper::TcpProxyForwarder;

namespace {

// Ten seconds and no microseconds. It is an upper bound for slow machines; a passing test does not
// use it up.
Poco::Timespan const longWait(10, 0);

// Reads until `count` bytes arrived or the peer closed; what arrived.
std::string receive(Poco::Net::StreamSocket& socket, std::size_t count)
{
    socket.setReceiveTimeout(longWait);
    std::string data;
    char buffer[256];
    // TCP keeps no message boundaries, so one send may arrive in several pieces. The result can
    // also exceed the count, since a read takes whatever is there up to the buffer size. Silence
    // for the whole time-out raises Poco's TimeoutException.
    while (data.size() < count) {
        int const n = socket.receiveBytes(buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        data.append(buffer, static_cast<std::size_t>(n));
    }
    return data;
}

// True when the peer closed the connection (within the long wait).
bool closedByPeer(Poco::Net::StreamSocket& socket)
{
    socket.setReceiveTimeout(longWait);
    char byte;
    try {
        // An orderly close reads as 0 bytes. A reset counts as closed too, while a byte that
        // arrives gives false.
        return socket.receiveBytes(&byte, 1) == 0;
    } catch (Poco::Net::ConnectionResetException const&) {
        return true;
    }
}

// A target server and a forwarder running on its own thread in front of it.
struct ForwarderTest : ::testing::Test
{
    // Port 0 lets the system choose a free port. The target must be declared first, because the
    // forwarder takes its address during construction.
    Poco::Net::ServerSocket target{Poco::Net::SocketAddress("127.0.0.1", 0)};
    TcpProxyForwarder forwarder{0, target.address()};
    Poco::Thread thread;

    ForwarderTest() { thread.start(forwarder); }
    ~ForwarderTest() override
    {
        forwarder.shutdown();
        thread.join();
    }

    Poco::Net::StreamSocket connectClient() const
    {
        return Poco::Net::StreamSocket(Poco::Net::SocketAddress("127.0.0.1", forwarder.port()));
    }

    Poco::Net::StreamSocket acceptAtTarget()
    {
        // A fatal gtest assertion returns without a value, so it cannot be used in a function that
        // returns a socket.
        EXPECT_TRUE(target.poll(longWait, Poco::Net::Socket::SELECT_READ));
        return target.acceptConnection();
    }
};

} // namespace

TEST_F(ForwarderTest, ListensOnLoopbackOnly)
{
    EXPECT_NE(forwarder.port(), 0);
    // Bound to every address it would also answer on another loopback address.
    Poco::Net::StreamSocket other;
    EXPECT_THROW(other.connect(Poco::Net::SocketAddress("127.0.0.2", forwarder.port())),
                 Poco::Net::NetException);
}

TEST_F(ForwarderTest, RelaysBothWaysAndPausesWithoutLosingData)
{
    forwarder.start();
    Poco::Net::StreamSocket client = connectClient();
    Poco::Net::StreamSocket server = acceptAtTarget();

    // The round trip shows that the relay works in both directions before it is paused.
    client.sendBytes("ping", 4);
    EXPECT_EQ(receive(server, 4), "ping");
    server.sendBytes("pong", 4);
    EXPECT_EQ(receive(client, 4), "pong");

    forwarder.pause();
    // A paused relay moves nothing; a round trip through it would have arrived long since.
    server.sendBytes("one-", 4);
    server.sendBytes("two", 3);
    // Waits 0.3 seconds. The seven bytes sent meanwhile stay queued and arrive in order after the
    // resume.
    EXPECT_FALSE(client.poll(Poco::Timespan(0, 300000), Poco::Net::Socket::SELECT_READ));
    forwarder.resume();
    EXPECT_EQ(receive(client, 7), "one-two");
}

TEST_F(ForwarderTest, ServerCloseEndsTheRelayAndTheNextClientIsRelayedAnew)
{
    forwarder.start();
    {
        Poco::Net::StreamSocket client = connectClient();
        Poco::Net::StreamSocket server = acceptAtTarget();
        server.close();
        EXPECT_TRUE(closedByPeer(client));
    }
    // No second start() is called: the relay accepts the next client by itself once the earlier
    // connection has ended.
    Poco::Net::StreamSocket client = connectClient();
    Poco::Net::StreamSocket server = acceptAtTarget();
    client.sendBytes("again", 5);
    EXPECT_EQ(receive(server, 5), "again");
}

TEST_F(ForwarderTest, StopCutsTheConnectionAndForwardsNothingUntilStart)
{
    forwarder.start();
    Poco::Net::StreamSocket client = connectClient();
    Poco::Net::StreamSocket server = acceptAtTarget();
    client.sendBytes("x", 1);
    EXPECT_EQ(receive(server, 1), "x");
    forwarder.stop();
    // Neither end of the test closed anything, so the relay itself must have cut the connection.
    EXPECT_TRUE(closedByPeer(client));

    // Not running: the target sees the connection opened and closed at once.
    Poco::Net::StreamSocket idle = connectClient();
    // This connection has to be accepted even though it is dropped. Otherwise it would stay first
    // in the target's queue and be taken for the relayed one after the restart.
    Poco::Net::StreamSocket dropped = acceptAtTarget();
    EXPECT_TRUE(closedByPeer(dropped));

    forwarder.start();
    Poco::Net::StreamSocket next = connectClient();
    Poco::Net::StreamSocket relayed = acceptAtTarget();
    next.sendBytes("back", 4);
    EXPECT_EQ(receive(relayed, 4), "back");
}

TEST(Forwarder, WaitsForAClosedTargetAndForwardsOnceItIsUp)
{
    std::uint16_t targetPort = 0;
    {
        // Bound just to learn a free port number. Leaving the block closes it, so nothing listens
        // there when the forwarder starts.
        Poco::Net::ServerSocket probe(Poco::Net::SocketAddress("127.0.0.1", 0));
        targetPort = probe.address().port();
    }
    TcpProxyForwarder forwarder(0, Poco::Net::SocketAddress("127.0.0.1", targetPort));
    Poco::Thread thread;
    thread.start(forwarder);
    forwarder.start();
    Poco::Net::StreamSocket client(Poco::Net::SocketAddress("127.0.0.1", forwarder.port()));
    // Sent before the target exists. The relay has to hold on to the client and its bytes until
    // its connection to the target succeeds.
    client.sendBytes("early", 5);

    Poco::Net::ServerSocket target;
    target.bind(Poco::Net::SocketAddress("127.0.0.1", targetPort), true);
    target.listen();
    ASSERT_TRUE(target.poll(longWait, Poco::Net::Socket::SELECT_READ));
    Poco::Net::StreamSocket server = target.acceptConnection();
    EXPECT_EQ(receive(server, 5), "early");

    forwarder.shutdown();
    thread.join();
}

TEST(Forwarder, ShutdownWhileIdleEndsTheThread)
{
    TcpProxyForwarder forwarder(0, Poco::Net::SocketAddress("127.0.0.1", 9));
    Poco::Thread thread;
    thread.start(forwarder);
    forwarder.shutdown();
    // Nothing started forwarding and no client connected, so the thread is idle. The limit of ten
    // seconds turns a hanging thread into a failed check.
    EXPECT_TRUE(thread.tryJoin(10000));
}
