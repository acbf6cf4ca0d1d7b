#include "Bss/Bss_Err/BSS_ERR_ResultCodes.h"
#include "Bss/Bss_Net/BSS_NET_NetTcpIpClient.h"
#include "Bss/Bss_Net/BSS_NET_SocketWait.h"
#include "testsupport/LogCapture.h"
#include "testsupport/PortProbes.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace BSS::NET;
using testsupport::waitUntil;

namespace {

using EventsT = std::vector<std::pair<int, int>>;

// A plain listening socket on a free loopback port.
class ListenerC
{
public:
    explicit ListenerC(uint16_t port = 0)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_bound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        ::listen(m_fd, 4);
        socklen_t length = sizeof(address);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~ListenerC()
    {
        closePeer();
        ::close(m_fd);
    }
    bool bound() const { return m_bound; }
    uint16_t port() const { return m_port; }
    bool acceptPeer()
    {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, 10000) != 1) {
            return false;
        }
        m_peer = ::accept(m_fd, nullptr, nullptr);
        return m_peer != -1;
    }
    void closePeer()
    {
        if (m_peer != -1) {
            ::close(m_peer);
            m_peer = -1;
        }
    }
    void send(const std::string& text) { ::send(m_peer, text.data(), text.size(), MSG_NOSIGNAL); }
    std::string read(std::size_t count)
    {
        std::string out;
        while (out.size() < count) {
            pollfd p{m_peer, POLLIN, 0};
            if (::poll(&p, 1, 10000) != 1) {
                break;
            }
            char buffer[1024];
            const ssize_t n = ::recv(m_peer, buffer, sizeof(buffer), 0);
            if (n <= 0) {
                break;
            }
            out.append(buffer, static_cast<std::size_t>(n));
        }
        return out;
    }

private:
    int m_fd = -1;
    int m_peer = -1;
    bool m_bound = false;
    uint16_t m_port = 0;
};

// A port number nobody listens on.
uint16_t closedPort()
{
    ListenerC probe;
    return probe.port();
}

NetPortCfgT clientCfg(const char* name, uint16_t port, uint32_t autoConnect, uint32_t receiveLimitMs = 0)
{
    NetPortCfgT cfg;
    cfg.m_eMode = 1;
    std::strcpy(cfg.m_oClientCfg.m_szServerName, name);
    cfg.m_oClientCfg.m_unServerPort = port;
    cfg.m_oClientCfg.m_eAutoConnect = autoConnect;
    cfg.m_oClientCfg.m_ulMaxReceiveTimeoutMs = receiveLimitMs;
    return cfg;
}

class ClientFixture : public ::testing::Test
{
protected:
    // Receive waits, connect slices and the reconnect delay run ten times faster.
    void SetUp() override { setWaitDivisor(10); }
    void configure(uint16_t port, uint32_t autoConnect, uint32_t receiveLimitMs = 0,
                   const char* name = "127.0.0.1")
    {
        const NetPortCfgT cfg = clientCfg(name, port, autoConnect, receiveLimitMs);
        ASSERT_EQ(RC_OK, m_oClient.setPortConfig(&cfg));
        m_oSubject.attach(&m_oRecorder);
        m_oClient.attach(&m_oSink);
        m_oClient.start(0);
    }
    void TearDown() override
    {
        m_oClient.stop(0);
        m_oClient.waitForStop(-1);
        m_oClient.detach(&m_oSink);
        m_oSubject.detach(&m_oRecorder);
        setWaitDivisor(1);
    }
    bool waitEvents(const EventsT& expected)
    {
        return waitUntil([&] { return m_oRecorder.events().size() >= expected.size(); }) &&
               m_oRecorder.events() == expected;
    }
    int write(const std::string& text)
    {
        return m_oClient.write(reinterpret_cast<const unsigned char*>(text.data()),
                               static_cast<unsigned short>(text.size()));
    }

    BSS::TSK::SubjectC m_oSubject{0};
    testsupport::NotificationRecorder m_oRecorder;
    testsupport::DataSink m_oSink;
    NetTcpIpClientC m_oClient{54, "tC_NetPortClient", m_oSubject};
};

TEST_F(ClientFixture, ServerClosingGivesOfflineWithParamOne)
{
    ListenerC server;
    configure(server.port(), 0);
    EXPECT_EQ(RC_OK, write("before"));
    m_oClient.connectTcpIp();
    ASSERT_TRUE(server.acceptPeer());
    ASSERT_TRUE(waitUntil([this] { return m_oClient.isOnline(); }));
    EXPECT_EQ(1, m_oClient.getOnlineState());

    ASSERT_EQ(RC_OK, write("hello"));
    EXPECT_EQ("hello", server.read(5));
    server.send("back");
    ASSERT_TRUE(waitUntil([this] { return m_oSink.data() == "back"; }));
    EXPECT_EQ(RC_NO_DATA, m_oClient.writeData(reinterpret_cast<const unsigned char*>("x"), 0));

    server.closePeer();
    EXPECT_TRUE(waitEvents({{0, BSS::BIO::GOING_ONLINE}, {1, BSS::BIO::ONLINE}, {1, BSS::BIO::OFFLINE}}));
    EXPECT_EQ(0, m_oClient.getOnlineState());
}

TEST_F(ClientFixture, SilentServerPastTheReceiveLimitGivesReceiveTimeoutThenOffline)
{
    ListenerC server;
    configure(server.port(), 0, 1000);
    m_oClient.connectTcpIp();
    ASSERT_TRUE(server.acceptPeer());
    EXPECT_TRUE(waitEvents({{0, BSS::BIO::GOING_ONLINE},
                            {1, BSS::BIO::ONLINE},
                            {0, BSS::BIO::RECEIVE_TIMEOUT},
                            {0, BSS::BIO::OFFLINE}}));
}

TEST_F(ClientFixture, ClosedPortWithoutAutoConnectFailsOnceAndStaysIdle)
{
    testsupport::CaptureScope captured("tcp-ip-client", BSS::DBG::LEVEL_ALL);
    configure(closedPort(), 0);
    m_oClient.connectTcpIp();
    EXPECT_TRUE(waitEvents({{0, BSS::BIO::GOING_ONLINE},
                            {0, static_cast<int>(BSS::BIO::GOING_ONLINE_FAILED)},
                            {0, BSS::BIO::OFFLINE}}));
    EXPECT_FALSE(m_oClient.isSocketValid());
    EXPECT_EQ(0, m_oClient.getOnlineState());
    // The refusal (errno 111) is written in upper-case hex.
    const std::string lines = captured.consumer().all();
    EXPECT_TRUE(lines.find("0x6F") != std::string::npos || lines.find("(err 6F)") != std::string::npos)
        << lines;
}

TEST_F(ClientFixture, AutoConnectReconnectsOnceAServerAppears)
{
    const uint16_t port = closedPort();
    configure(port, 1);
    m_oClient.connectTcpIp();
    ASSERT_TRUE(waitUntil([this] { return !m_oRecorder.events().empty(); }));
    ListenerC server(port);
    ASSERT_TRUE(server.bound());
    ASSERT_TRUE(server.acceptPeer());
    ASSERT_TRUE(waitUntil([this] { return m_oClient.isOnline(); }));
    EXPECT_TRUE(waitEvents({{0, BSS::BIO::GOING_ONLINE}, {1, BSS::BIO::ONLINE}}));
}

TEST_F(ClientFixture, DisconnectWhileOnlineGivesOfflineWithParamZero)
{
    ListenerC server;
    configure(server.port(), 1);
    m_oClient.connectTcpIp();
    ASSERT_TRUE(server.acceptPeer());
    ASSERT_TRUE(waitUntil([this] { return m_oClient.isOnline(); }));
    m_oClient.disconnectTcpIp();
    EXPECT_TRUE(waitEvents({{0, BSS::BIO::GOING_ONLINE}, {1, BSS::BIO::ONLINE}, {0, BSS::BIO::OFFLINE}}));
    EXPECT_FALSE(m_oClient.isSocketValid());
}

TEST_F(ClientFixture, HostNameIsResolvedAndAnUnknownOneIsAFailedAttempt)
{
    ListenerC server;
    configure(server.port(), 0, 0, "localhost");
    m_oClient.connectTcpIp();
    ASSERT_TRUE(server.acceptPeer());
    ASSERT_TRUE(waitUntil([this] { return m_oClient.isOnline(); }));
    m_oClient.disconnectTcpIp();
    ASSERT_TRUE(waitEvents({{0, BSS::BIO::GOING_ONLINE}, {1, BSS::BIO::ONLINE}, {0, BSS::BIO::OFFLINE}}));

    testsupport::CaptureScope captured("tcp-ip-client", BSS::DBG::LEVEL_ERROR);
    const NetPortCfgT unknown = clientCfg("no-such-host.invalid", server.port(), 0);
    ASSERT_EQ(RC_OK, m_oClient.setPortConfig(&unknown));
    m_oClient.connectTcpIp();
    EXPECT_TRUE(waitEvents({{0, BSS::BIO::GOING_ONLINE},
                            {1, BSS::BIO::ONLINE},
                            {0, BSS::BIO::OFFLINE},
                            {0, BSS::BIO::GOING_ONLINE},
                            {0, static_cast<int>(BSS::BIO::GOING_ONLINE_FAILED)},
                            {0, BSS::BIO::OFFLINE}}));
    EXPECT_NE(std::string::npos, captured.consumer().all().find("Resolving no-such-host.invalid failed"))
        << captured.consumer().all();
    EXPECT_FALSE(m_oClient.isSocketValid());
}

TEST_F(ClientFixture, NewPortWhileOnlineDropsTheConnectionAndTheNextConnectUsesIt)
{
    ListenerC oldServer;
    ListenerC newServer;
    configure(oldServer.port(), 0);
    m_oClient.connectTcpIp();
    ASSERT_TRUE(oldServer.acceptPeer());
    ASSERT_TRUE(waitUntil([this] { return m_oClient.isOnline(); }));

    const NetPortCfgT moved = clientCfg("127.0.0.1", newServer.port(), 0);
    ASSERT_EQ(RC_OK, m_oClient.setPortConfig(&moved));
    ASSERT_TRUE(waitEvents({{0, BSS::BIO::GOING_ONLINE}, {1, BSS::BIO::ONLINE}, {0, BSS::BIO::OFFLINE}}));

    m_oClient.connectTcpIp();
    ASSERT_TRUE(newServer.acceptPeer());
    ASSERT_TRUE(waitUntil([this] { return m_oClient.isOnline(); }));
    ASSERT_EQ(RC_OK, write("moved"));
    EXPECT_EQ("moved", newServer.read(5));
}

TEST_F(ClientFixture, EqualAddressWhileOnlineKeepsTheConnection)
{
    ListenerC server;
    configure(server.port(), 0);
    m_oClient.connectTcpIp();
    ASSERT_TRUE(server.acceptPeer());
    ASSERT_TRUE(waitUntil([this] { return m_oClient.isOnline(); }));
    const NetPortCfgT same = clientCfg("127.0.0.1", server.port(), 1, 5000);
    ASSERT_EQ(RC_OK, m_oClient.setPortConfig(&same));
    ASSERT_EQ(RC_OK, write("kept"));
    EXPECT_EQ("kept", server.read(4));
    EXPECT_TRUE(m_oClient.isOnline());
}

} // namespace
