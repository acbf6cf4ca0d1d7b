/*
 * Checks the two network layouts: one host that holds both addresses, and two hosts joined by a
 * pair. The test bodies run inside NetworkNamespace::run, and acceptFrom reports the address a
 * connection came from, which tells the sides apart. The last two tests belong together: one
 * relaunches this program with a filter that selects only the other, which is disabled in normal
 * runs.
 */
#include <arvolt/mockyard/NetworkNamespace.h>

#include <Poco/Exception.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

using arvolt::testHelper::NetworkNamespace;

namespace {

// Accepts one connection on the host's address from a socket made by `connect`; the address the
// server saw it come from.
std::string acceptFrom(std::function<void(Poco::Net::SocketAddress const&)> const& connect)
{
    // Port 0 lets the system choose a free port; server.address() then carries the real one to the
    // callback.
    Poco::Net::ServerSocket server(Poco::Net::SocketAddress(NetworkNamespace::hostAddress, 0));
    // One thread is enough: the listening socket completes the connection in its backlog, so
    // connect returns before the accept below.
    connect(server.address());
    Poco::Net::SocketAddress client;
    Poco::Net::StreamSocket accepted = server.acceptConnection(client);
    return client.host().toString();
}

} // namespace

TEST(NetworkNamespaceTest, OneHostHoldsBothAddressesAndReachesItself)
{
    NetworkNamespace::run(NetworkNamespace::OneHost, [](NetworkNamespace& net) {
        EXPECT_EQ(net.layout(), NetworkNamespace::OneHost);
        std::string const addresses = NetworkNamespace::command({"ip", "-o", "-4", "addr", "show"});
        EXPECT_NE(addresses.find("127.0.0.1"), std::string::npos);
        EXPECT_NE(addresses.find("10.77.0.1/24"), std::string::npos);
        EXPECT_NE(addresses.find("10.77.0.2/24"), std::string::npos);
        Poco::Net::StreamSocket client;
        std::string const seen = acceptFrom([&](Poco::Net::SocketAddress const& server) {
            // Binding first fixes the source address. Both addresses belong to this host, so
            // otherwise the system would choose one itself.
            client.impl()->bind(Poco::Net::SocketAddress(NetworkNamespace::peerAddress, 0), false);
            client.connect(server);
        });
        EXPECT_EQ(seen, NetworkNamespace::peerAddress);
    });
}

TEST(NetworkNamespaceTest, TwoHostsTalkAcrossThePair)
{
    NetworkNamespace::run(NetworkNamespace::TwoHosts, [](NetworkNamespace& net) {
        std::string const here = NetworkNamespace::command({"ip", "-o", "-4", "addr", "show"});
        EXPECT_NE(here.find("10.77.0.1/24"), std::string::npos);
        // Each side must list its own address and lack the other's, which would fail if both
        // shared one host.
        EXPECT_EQ(here.find("10.77.0.2"), std::string::npos);
        std::string const there = net.peerCommand({"ip", "-o", "-4", "addr", "show"});
        EXPECT_NE(there.find("10.77.0.2/24"), std::string::npos);
        EXPECT_NE(there.find("127.0.0.1"), std::string::npos);
        EXPECT_EQ(there.find("10.77.0.1"), std::string::npos);

        Poco::Net::StreamSocket client;
        // The client is not bound here; connecting from the peer's side alone must give it the
        // peer's address.
        std::string const seen = acceptFrom(
            [&](Poco::Net::SocketAddress const& server) { net.onPeer([&] { client.connect(server); }); });
        EXPECT_EQ(seen, NetworkNamespace::peerAddress);
        // The peer has a loopback of its own: the host's listener is not on it.
        Poco::Net::ServerSocket hostLoopback(Poco::Net::SocketAddress("127.0.0.1", 0));
        net.onPeer([&] {
            Poco::Net::StreamSocket probe;
            EXPECT_THROW(probe.connect(hostLoopback.address()), Poco::Net::NetException);
        });
    });
}

TEST(NetworkNamespaceTest, FailuresOnThePeerReachTheCaller)
{
    NetworkNamespace::run(NetworkNamespace::TwoHosts, [](NetworkNamespace& net) {
        // The exception has to cross from the peer to the caller with its type intact.
        EXPECT_THROW(net.onPeer([] { throw std::runtime_error("on the peer"); }), std::runtime_error);
        // The ip tool fails for an unknown link, and that failure has to arrive as an exception.
        EXPECT_THROW(net.peerCommand({"ip", "link", "show", "no-such-link"}), Poco::RuntimeException);
        int ran = 0;
        // The peer must still take work after the failures. Reading `ran` right afterwards also
        // requires onPeer to return only when the function has finished.
        net.onPeer([&] { ++ran; });
        EXPECT_EQ(ran, 1);
    });
}

// Started only by the test below, through relaunch, as a program that is no test would be.
TEST(NetworkNamespaceTest, DISABLED_RelaunchedCopy)
{
    ASSERT_TRUE(NetworkNamespace::inNamespace());
    auto const net = NetworkNamespace::make(NetworkNamespace::TwoHosts);
    std::string const seen = acceptFrom([&](Poco::Net::SocketAddress const& server) {
        // The temporary socket connects and closes at once; the server can still accept the
        // connection and read its source address.
        net->onPeer([&] { Poco::Net::StreamSocket(server).close(); });
    });
    EXPECT_EQ(seen, NetworkNamespace::peerAddress);
}

TEST(NetworkNamespaceTest, ARelaunchedProgramMakesThePairItself)
{
    // The relaunch is meant to enter a namespace from outside, so there is nothing to test within
    // one.
    if (NetworkNamespace::inNamespace()) {
        GTEST_SKIP() << "runs outside a namespace only";
    }
    if (!NetworkNamespace::unavailableReason().empty()) {
        GTEST_SKIP() << NetworkNamespace::unavailableReason();
    }
    // gtest skips DISABLED_ tests even when the filter names them, hence the first argument. The
    // relaunched program returns 0 only if its test passed.
    EXPECT_EQ(NetworkNamespace::relaunch({"--gtest_also_run_disabled_tests",
                                          "--gtest_filter=NetworkNamespaceTest.DISABLED_RelaunchedCopy"}),
              0);
}
