/*
 * Runs NetPortC against real TCP sockets on the loopback address, as a server and as a client.
 * setConfig() decides whether a TCP object exists and of which kind, start() sets it going and
 * connectNetPort() opens the link, while the helpers play the other end with plain sockets. The
 * port works in the background, so the tests poll with waitUntil() or wait with a time limit. The
 * rest covers standby and resume, and a log consumer that calls back into the port.
 */
#include "Bss/Bss_Dbg/BSS_DBG_DbgLogConsumer.h"
#include "Bss/Bss_Dbg/BSS_DBG_DbgLogMgr.h"
#include "Bss/Bss_Err/BSS_ERR_ResultCodes.h"
#include "Bss/Bss_Net/BSS_NET_NetPort.h"
#include "testsupport/LogCapture.h"
#include "testsupport/PortProbes.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace BSS::NET;
using testsupport::waitUntil;

namespace {

// A port the OS just handed out and nobody holds.
uint16_t freePort()
{
    // The zero port in the address makes bind() pick a free one, and getsockname() tells which.
    // The socket is closed before returning so that the caller can listen on that number.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Returns a connected socket that the caller must close, or -1 with the failed one already closed,
// so it can be retried in a loop without using up descriptors.
int connectTo(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// TCP may deliver the text in pieces, so this reads on until count bytes are there. It returns
// what it has when the peer closes or 10 seconds pass without data, and may return more than
// count.
std::string readSome(int fd, std::size_t count)
{
    std::string out;
    while (out.size() < count) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10000) != 1) {
            break;
        }
        char buffer[256];
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0) {
            break;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

// recv() gives 0 for an orderly close and -1 for a reset, and both count. Ten seconds of silence
// or a byte of data still waiting gives false.
bool closedByPeer(int fd)
{
    pollfd p{fd, POLLIN, 0};
    char c;
    return ::poll(&p, 1, 10000) == 1 && ::recv(fd, &c, 1, 0) <= 0;
}

NetPortCfgT serverCfg(uint16_t port)
{
    NetPortCfgT cfg;
    cfg.m_eMode = 3;
    cfg.m_behaviourMode = 0;
    std::strcpy(cfg.m_oServerCfg.m_szServerName, "127.0.0.1");
    cfg.m_oServerCfg.m_unLocalPort = port;
    return cfg;
}

// The length is narrowed to unsigned short for write(), so a text must stay below 65536 bytes.
int writeText(NetPortC& port, const std::string& text)
{
    return port.write(reinterpret_cast<const unsigned char*>(text.data()),
                      static_cast<unsigned short>(text.size()));
}

TEST(NetPort, NewPortHasNoTcpObject)
{
    NetPortC port(8);
    EXPECT_EQ(0, port.getOnlineState());
    EXPECT_FALSE(port.isOnline());
    EXPECT_EQ(0u, port.getMode());
    EXPECT_EQ(RC_FAILED, port.connectNetPort());
    EXPECT_EQ(RC_FAILED, port.disconnectNetPort());
    // Writing without a TCP object still returns RC_OK, while connecting and disconnecting fail.
    EXPECT_EQ(RC_OK, writeText(port, "nothing"));
    ServerNameAndPortC out;
    EXPECT_FALSE(port.getServerNameAndPort(out));
}

TEST(NetPort, ModeSwitchesMakeAndDropTheTcpObject)
{
    struct StepT
    {
        uint32_t mode;
        bool server;
        bool client;
        uint32_t reportedMode;
    };
    // One port goes through server to server (3 to 2), both changes of kind, and the dropping of
    // either kind. Mode 7 is accepted by setConfig() yet gives no TCP object and is reported as 0.
    const StepT steps[] = {{3, true, false, 3}, {2, true, false, 2},  {1, false, true, 1},
                           {3, true, false, 3}, {0, false, false, 0}, {7, false, false, 0},
                           {1, false, true, 1}, {0, false, false, 0}};
    NetPortC port(8);
    for (const StepT& step : steps) {
        NetPortCfgT cfg;
        cfg.m_eMode = step.mode;
        EXPECT_EQ(RC_OK, port.setConfig(cfg));
        EXPECT_EQ(step.server, port.isServerInstance()) << step.mode;
        EXPECT_EQ(step.client, port.isClientInstance()) << step.mode;
        EXPECT_EQ(step.reportedMode, port.getMode()) << step.mode;
        EXPECT_EQ(step.server || step.client ? 1 : 0, port.getNumOfNodes()) << step.mode;
    }
}

TEST(NetPort, EqualConfigKeepsServerRunningNewLocalPortStopsItUntilConnect)
{
    const uint16_t first = freePort();
    NetPortC port(8);
    ASSERT_EQ(RC_OK, port.setConfig(serverCfg(first)));
    port.start(0);
    ASSERT_EQ(RC_OK, port.connectNetPort());
    int peer = -1;
    // The server comes up in the background, so early tries may be refused. The loop ends with the
    // open socket in peer.
    ASSERT_TRUE(waitUntil([&] { return (peer = connectTo(first)) != -1; }));
    ASSERT_TRUE(waitUntil([&] { return port.isOnline(); }));

    ASSERT_EQ(RC_OK, port.setConfig(serverCfg(first)));
    EXPECT_TRUE(port.isOnline());
    // Text arriving on the same socket proves that the connection itself was kept and not quickly
    // made anew.
    ASSERT_EQ(RC_OK, writeText(port, "still"));
    EXPECT_EQ("still", readSome(peer, 5));

    const uint16_t second = freePort();
    ASSERT_EQ(RC_OK, port.setConfig(serverCfg(second)));
    EXPECT_TRUE(closedByPeer(peer));
    ::close(peer);
    ASSERT_TRUE(waitUntil([&] { return !port.isOnline(); }));
    // The new configuration stops the old server without opening the new port, so connecting fails
    // until connectNetPort() is called.
    EXPECT_EQ(-1, connectTo(second));

    ASSERT_EQ(RC_OK, port.connectNetPort());
    ASSERT_TRUE(waitUntil([&] { return (peer = connectTo(second)) != -1; }));
    ASSERT_TRUE(waitUntil([&] { return port.isOnline(); }));
    ASSERT_EQ(RC_OK, writeText(port, "moved"));
    EXPECT_EQ("moved", readSome(peer, 5));
    ::close(peer);
    port.stop(0);
    port.waitForStop(-1);
}

TEST(NetPort, ClientPortDeliversReceivedDataToItsConsumers)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
    ::listen(listener, 1);
    socklen_t length = sizeof(address);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);

    NetPortCfgT cfg;
    cfg.m_eMode = 1;
    std::strcpy(cfg.m_oClientCfg.m_szServerName, "127.0.0.1");
    cfg.m_oClientCfg.m_unServerPort = ntohs(address.sin_port);
    cfg.m_oClientCfg.m_eAutoConnect = 0;
    NetPortC port(9);
    testsupport::DataSink sink;
    // Attached before connecting, so the first bytes cannot arrive without a consumer.
    port.attach(&sink);
    ASSERT_EQ(RC_OK, port.setConfig(cfg));
    ServerNameAndPortC out;
    ASSERT_TRUE(port.getServerNameAndPort(out));
    EXPECT_EQ("127.0.0.1", out.m_sName);
    EXPECT_EQ(ntohs(address.sin_port), out.m_unPort);

    port.start(0);
    ASSERT_EQ(RC_OK, port.connectNetPort());
    // Waits at most 10 seconds for the client, so that accept() does not block for good if it
    // stays away.
    pollfd p{listener, POLLIN, 0};
    ASSERT_EQ(1, ::poll(&p, 1, 10000));
    const int peer = ::accept(listener, nullptr, nullptr);
    ASSERT_TRUE(waitUntil([&] { return port.isOnline(); }));
    ::send(peer, "data", 4, MSG_NOSIGNAL);
    EXPECT_TRUE(waitUntil([&] { return sink.data() == "data"; }));
    ASSERT_EQ(RC_OK, writeText(port, "up"));
    EXPECT_EQ("up", readSome(peer, 2));
    port.stop(0);
    port.waitForStop(-1);
    // The sink is declared after the port and so destroyed before it; it must be detached while it
    // still exists.
    port.detach(&sink);
    ::close(peer);
    ::close(listener);
}

// A listening socket on a free loopback port.
class ListenerC
{
public:
    ListenerC()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(m_fd, 1);
        socklen_t length = sizeof(address);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~ListenerC()
    {
        if (m_peer != -1) {
            ::close(m_peer);
        }
        ::close(m_fd);
    }
    uint16_t port() const { return m_port; }
    // The object keeps the accepted socket and closes it in its destructor, so callers must not.
    // Gives -1 when nobody connects within 10 seconds.
    int acceptPeer()
    {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, 10000) == 1) {
            m_peer = ::accept(m_fd, nullptr, nullptr);
        }
        return m_peer;
    }

private:
    int m_fd = -1;
    int m_peer = -1;
    uint16_t m_port = 0;
};

TEST(NetPort, ResumeConnectsAClientAndStandbyDisconnectsIt)
{
    ListenerC server;
    NetPortCfgT cfg;
    cfg.m_eMode = 1;
    cfg.m_behaviourMode = 0;
    std::strcpy(cfg.m_oClientCfg.m_szServerName, "127.0.0.1");
    cfg.m_oClientCfg.m_unServerPort = server.port();
    cfg.m_oClientCfg.m_eAutoConnect = 0;
    NetPortC port(9);
    ASSERT_EQ(RC_OK, port.setConfig(cfg));
    port.start(0);
    // Capturing begins after the set-up, so the list below holds only the lines of the standby and
    // resume calls.
    testsupport::CaptureScope captured("netport", BSS::DBG::LEVEL_ALL);

    // The port is still offline, so this call logs its entry line and disconnects nothing; the
    // standby after the connection adds the disconnect line.
    EXPECT_EQ(RC_OK, port.OnStandby());
    EXPECT_EQ(RC_OK, port.OnResume());
    const int peer = server.acceptPeer();
    ASSERT_NE(-1, peer);
    ASSERT_TRUE(waitUntil([&] { return port.isOnline(); }));
    EXPECT_EQ(RC_OK, port.OnStandby());
    EXPECT_TRUE(closedByPeer(peer));
    ASSERT_TRUE(waitUntil([&] { return port.getOnlineState() == 0; }));
    const std::vector<std::string> expected{"OnstandBy()\n", "OnResume()\n", "OnResume-connectNetPort\n",
                                            "OnstandBy()\n", "OnStandBy-disconnectNetPort\n"};
    EXPECT_EQ(expected, captured.consumer().lines());
    port.stop(0);
    port.waitForStop(-1);
}

TEST(NetPort, ResumeLeavesServersAndOtherBehaviourModesAlone)
{
    struct CaseT
    {
        uint32_t mode;
        uint32_t behaviour;
    };
    // Each pair differs in one value from the case that connects, mode 1 with behaviour 0: first a
    // client with another behaviour, then a server with the same one.
    for (const CaseT c : {CaseT{1, 1}, CaseT{3, 0}}) {
        NetPortCfgT cfg = serverCfg(0);
        cfg.m_eMode = c.mode;
        cfg.m_behaviourMode = c.behaviour;
        std::strcpy(cfg.m_oClientCfg.m_szServerName, "127.0.0.1");
        NetPortC port(9);
        ASSERT_EQ(RC_OK, port.setConfig(cfg));
        testsupport::CaptureScope captured("netport", BSS::DBG::LEVEL_ALL);
        EXPECT_EQ(RC_OK, port.OnResume());
        EXPECT_EQ(RC_OK, port.OnStandby());
        const std::vector<std::string> expected{"OnResume()\n", "OnstandBy()\n"};
        EXPECT_EQ(expected, captured.consumer().lines()) << c.mode << " " << c.behaviour;
    }
}

// Asks a port's online state for every line it is given, as the TCP log consumer does.
class PortAskingConsumer : public BSS::DBG::DbgLogConsumerC
{
public:
    PortAskingConsumer(const std::string& name, NetPortC& port) : m_name(name), m_roPort(port) {}
    // The call back into the port happens inside write(), so a lock the logging thread holds at
    // that moment is still held while getOnlineState() runs.
    void write(const char*, BSS::DBG::ErrorLevelsT) override
    {
        m_roPort.getOnlineState();
        ++lines;
    }
    std::string getName() const override { return m_name; }
    bool isRemovable() override { return false; }

    // Atomic because both worker threads may log at the same time.
    std::atomic<int> lines{0};

private:
    std::string m_name;
    NetPortC& m_roPort;
};

TEST(NetPort, ReconfiguringWhileItsStepsLogToAConsumerThatAsksItsStateDoesNotDeadlock)
{
    NetPortC port(31);
    const auto consumer = boost::make_shared<PortAskingConsumer>("port-asking", port);
    BSS::DBG::DbgLogMgrC& manager = *BSS::DBG::DbgLogMgrC::getInstance();
    manager.injectConsumer(consumer);
    manager.addRule("Component", BSS::DBG::LEVEL_ALL, "port-asking");

    NetPortCfgT client;
    client.m_eMode = 1;
    std::strcpy(client.m_oClientCfg.m_szServerName, "127.0.0.1");
    client.m_oClientCfg.m_unServerPort = freePort();
    NetPortCfgT none;
    none.m_eMode = 0;
    std::atomic<bool> finished{false};
    // Each step takes the container's lock and logs under it; each new configuration adds or removes
    // the client under the port's lock.
    std::thread steps([&port] {
        for (int i = 0; i < 400; ++i) {
            port.waitForStop(0);
        }
    });
    std::thread configure([&] {
        for (int i = 0; i < 400; ++i) {
            // Even rounds set up the client and odd ones take it away, so each of the 400 calls
            // changes the port.
            port.setConfig(i % 2 == 0 ? client : none);
        }
    });
    // join() has no time limit, so a third thread does the joining and sets a flag that the test
    // can poll for 60 seconds.
    std::thread joiner([&] {
        steps.join();
        configure.join();
        finished = true;
    });
    if (!waitUntil([&] { return finished.load(); }, std::chrono::seconds(60))) {
        std::fprintf(stderr, "configuring while the port's steps log did not finish within 60 s\n");
        std::fflush(stderr);
        std::_Exit(1); // threads that wait on each other for good can be neither joined nor stopped
    }
    joiner.join();
    // Without a line the consumer would not have called the port, and finishing in time would
    // prove nothing.
    EXPECT_GT(consumer->lines.load(), 0);
    // The consumer refers to the port, a local of this test, so it has to leave the manager before
    // the port is destroyed.
    manager.removeConsumer("port-asking");
}

} // namespace
