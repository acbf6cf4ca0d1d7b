/*
 * Runs a TCP client object against real loopback sockets and checks the notifications, results and
 * log lines it produces. A small listener plays the server, while the fixture owns the client,
 * records its notifications as pairs of parameter and event, and gathers received bytes in a sink.
 * A typical test configures and starts the client, calls connectTcpIp, accepts the peer, waits for
 * isOnline and then ends the connection in one particular way. The client works beside the test
 * thread, so most outcomes are polled for with waitUntil. The recorded events pile up over a test,
 * so a later expectation repeats the earlier ones.
 */
#include "Bss/Bss_Err/BSS_ERR_ResultCodes.h"
#include "Bss/Bss_Net/BSS_NET_NetTcpIpClient.h"
#include "Bss/Bss_Net/BSS_NET_SocketWait.h"
#include "testsupport/AssertRecorder.h"
#include "testsupport/LogCapture.h"
#include "testsupport/PortProbes.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <ostream>
#include <poll.h>
#include <string>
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
    // With port 0 the kernel picks a free port, and getsockname reads back which one, so port()
    // holds the real number either way.
    explicit ListenerC(uint16_t port = 0)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Must be set before bind. It lets a number that was in use a moment ago be bound again
        // while old connections on it still linger.
        int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A constructor cannot return the result, so it is kept for tests that ask for a fixed
        // port and need to know they got it.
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
        // The wait is bounded to ten seconds, so a client that never connects fails the test
        // instead of hanging it in accept.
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
            // Back to -1 so that the destructor does not close the same descriptor again, when its
            // number may already belong to another socket.
            m_peer = -1;
        }
    }
    // MSG_NOSIGNAL turns a send to a vanished client into an error result. Without it SIGPIPE
    // would end the whole test process.
    void send(const std::string& text) { ::send(m_peer, text.data(), text.size(), MSG_NOSIGNAL); }
    // TCP may split a text, so pieces are joined until count bytes are there: "hello" arriving as
    // "he" and "llo" takes two rounds of read(5). The result is shorter after ten silent seconds,
    // a close or an error, and can be longer than count, because one recv takes whatever is
    // waiting, up to 1024 bytes.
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
    // The kernel hands the probe a free port, and the probe closes it on return. The number is
    // therefore known to have been free, and a connect to it is refused until somebody listens
    // there.
    ListenerC probe;
    return probe.port();
}

// The name has to fit m_szServerName together with its terminating zero. A receive limit of 0
// means that silence never ends the connection; the client then logs that no maximum is set.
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

// The wait divisor is set outside the client object, so TearDown puts it back to 1 for the tests
// that follow. The client's worker must be running before a connect is asked for, which is why
// tests call configure first.
class ClientFixture : public ::testing::Test
{
protected:
    // Receive waits, connect slices and the reconnect delay run ten times faster.
    void SetUp() override { setWaitDivisor(10); }
    // The recorder and the sink are attached before start, so that no early notification or data
    // is missed. A failing ASSERT in here leaves only this helper, not the calling test, and the
    // client is then not started.
    void configure(uint16_t port, uint32_t autoConnect, uint32_t receiveLimitMs = 0,
                   const char* name = "127.0.0.1")
    {
        const NetPortCfgT cfg = clientCfg(name, port, autoConnect, receiveLimitMs);
        ASSERT_EQ(RC_OK, m_oClient.setPortConfig(&cfg));
        m_oSubject.attach(&m_oRecorder);
        m_oClient.attach(&m_oSink);
        m_oClient.start(0);
    }
    // The worker is stopped and waited for before the observers are detached, so it is no longer
    // reporting to them while they are taken off.
    void TearDown() override
    {
        m_oClient.stop(0);
        m_oClient.waitForStop(-1);
        m_oClient.detach(&m_oSink);
        m_oSubject.detach(&m_oRecorder);
        setWaitDivisor(1);
    }
    // Waits for at least as many events as expected and then compares the whole list, order
    // included. A surplus event that is already recorded fails the comparison; one that comes
    // later is not seen.
    bool waitEvents(const EventsT& expected)
    {
        return waitUntil([&] { return m_oRecorder.events().size() >= expected.size(); }) &&
               m_oRecorder.events() == expected;
    }
    // The length travels as an unsigned short, so a text may have at most 65535 bytes.
    int write(const std::string& text)
    {
        return m_oClient.write(reinterpret_cast<const unsigned char*>(text.data()),
                               static_cast<unsigned short>(text.size()));
    }

    // Members are destroyed in reverse order. The client is built on the subject and reports to
    // the recorder and the sink, so it stands last and goes first.
    BSS::TSK::SubjectC m_oSubject{0};
    testsupport::NotificationRecorder m_oRecorder;
    testsupport::DataSink m_oSink;
    NetTcpIpClientC m_oClient{54, "tC_NetPortClient", m_oSubject};
};

TEST_F(ClientFixture, ServerClosingGivesOfflineWithParamOne)
{
    ListenerC server;
    configure(server.port(), 0);
    // Writing while offline reports success but the text is dropped: the server's first five bytes
    // below are "hello", not "befor".
    EXPECT_EQ(RC_OK, write("before"));
    m_oClient.connectTcpIp();
    ASSERT_TRUE(server.acceptPeer());
    // The kernel completes the handshake by itself, so an accepted peer does not yet mean that the
    // client has noticed. Going online is awaited separately.
    ASSERT_TRUE(waitUntil([this] { return m_oClient.isOnline(); }));
    EXPECT_EQ(1, m_oClient.getOnlineState());

    ASSERT_EQ(RC_OK, write("hello"));
    EXPECT_EQ("hello", server.read(5));
    server.send("back");
    ASSERT_TRUE(waitUntil([this] { return m_oSink.data() == "back"; }));
    // Even when online, a length of zero is answered with RC_NO_DATA.
    EXPECT_EQ(RC_NO_DATA, m_oClient.writeData(reinterpret_cast<const unsigned char*>("x"), 0));

    server.closePeer();
    // The parameter 1 on OFFLINE marks a close by the peer. A disconnect from this side or a
    // receive timeout gives 0.
    EXPECT_TRUE(waitEvents({{0, BSS::BIO::GOING_ONLINE}, {1, BSS::BIO::ONLINE}, {1, BSS::BIO::OFFLINE}}));
    EXPECT_EQ(0, m_oClient.getOnlineState());
}

TEST_F(ClientFixture, SilentServerPastTheReceiveLimitGivesReceiveTimeoutThenOffline)
{
    ListenerC server;
    configure(server.port(), 0, 1000);
    m_oClient.connectTcpIp();
    ASSERT_TRUE(server.acceptPeer());
    // The server accepts and then sends nothing. The timeout is reported ahead of OFFLINE, whose
    // parameter is 0 because the peer did not close.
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
    // One attempt gives exactly one failure, followed by OFFLINE. With auto-connect 0 no second
    // GOING_ONLINE may follow.
    EXPECT_TRUE(waitEvents({{0, BSS::BIO::GOING_ONLINE},
                            {0, static_cast<int>(BSS::BIO::GOING_ONLINE_FAILED)},
                            {0, BSS::BIO::OFFLINE}}));
    EXPECT_FALSE(m_oClient.isSocketValid());
    EXPECT_EQ(0, m_oClient.getOnlineState());
    // The refusal (errno 111) is written in upper-case hex.
    const std::string lines = captured.consumer().all();
    // 111 is 6 * 16 + 15, hence 6F. Either of the two notations is accepted, and the whole log is
    // printed if neither is found.
    EXPECT_TRUE(lines.find("0x6F") != std::string::npos || lines.find("(err 6F)") != std::string::npos)
        << lines;
}

TEST_F(ClientFixture, AutoConnectReconnectsOnceAServerAppears)
{
    const uint16_t port = closedPort();
    configure(port, 1);
    m_oClient.connectTcpIp();
    // The first event shows that the client has begun to connect while nobody listens; the server
    // appears only after that.
    ASSERT_TRUE(waitUntil([this] { return !m_oRecorder.events().empty(); }));
    ListenerC server(port);
    // Another process could have taken the number in the meantime. This check tells that case
    // apart from a client that fails to reconnect.
    ASSERT_TRUE(server.bound());
    ASSERT_TRUE(server.acceptPeer());
    ASSERT_TRUE(waitUntil([this] { return m_oClient.isOnline(); }));
    // However many attempts were needed, just one GOING_ONLINE is expected and no failure, unlike
    // the same refusal without auto-connect.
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
    // Auto-connect is on, yet a requested disconnect ends in OFFLINE and is not answered with a
    // new attempt.
    EXPECT_TRUE(waitEvents({{0, BSS::BIO::GOING_ONLINE}, {1, BSS::BIO::ONLINE}, {0, BSS::BIO::OFFLINE}}));
    EXPECT_FALSE(m_oClient.isSocketValid());
}

TEST_F(ClientFixture, HostNameIsResolvedAndAnUnknownOneIsAFailedAttempt)
{
    ListenerC server;
    // A name instead of a dotted address, so the client has to resolve it before it can connect.
    configure(server.port(), 0, 0, "localhost");
    m_oClient.connectTcpIp();
    ASSERT_TRUE(server.acceptPeer());
    ASSERT_TRUE(waitUntil([this] { return m_oClient.isOnline(); }));
    m_oClient.disconnectTcpIp();
    ASSERT_TRUE(waitEvents({{0, BSS::BIO::GOING_ONLINE}, {1, BSS::BIO::ONLINE}, {0, BSS::BIO::OFFLINE}}));

    testsupport::CaptureScope captured("tcp-ip-client", BSS::DBG::LEVEL_ERROR);
    // The top-level domain "invalid" is reserved and never resolves, so the lookup fails on any
    // network. The port is a live one, which leaves the name as the only cause of the failure.
    const NetPortCfgT unknown = clientCfg("no-such-host.invalid", server.port(), 0);
    ASSERT_EQ(RC_OK, m_oClient.setPortConfig(&unknown));
    m_oClient.connectTcpIp();
    // The first three events belong to the localhost connection above. The lookup failure adds the
    // same three events as a refused connect does.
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
    // Both listeners live at the same time, so their ports differ and the peer that is accepted
    // shows which address the client used.
    ListenerC oldServer;
    ListenerC newServer;
    configure(oldServer.port(), 0);
    m_oClient.connectTcpIp();
    ASSERT_TRUE(oldServer.acceptPeer());
    ASSERT_TRUE(waitUntil([this] { return m_oClient.isOnline(); }));

    const NetPortCfgT moved = clientCfg("127.0.0.1", newServer.port(), 0);
    ASSERT_EQ(RC_OK, m_oClient.setPortConfig(&moved));
    // The changed port alone takes the client offline. Auto-connect is 0, so it stays there until
    // connectTcpIp is called again.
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
    // Name and port are unchanged; only auto-connect goes from 0 to 1 and the receive limit from 0
    // to 5000. Such a change must not cost the connection.
    const NetPortCfgT same = clientCfg("127.0.0.1", server.port(), 1, 5000);
    ASSERT_EQ(RC_OK, m_oClient.setPortConfig(&same));
    ASSERT_EQ(RC_OK, write("kept"));
    EXPECT_EQ("kept", server.read(4));
    EXPECT_TRUE(m_oClient.isOnline());
}

// The path as recorded checks carry it, without an extension. It separates checks raised by the
// client's source from those raised elsewhere.
const char* const c_szClientSource = "Source/Bss/Bss_Net/BSS_NET_NetTcpIpClient";

// What a connection does once online, and the FINE lines the client must write on the way.
struct LineCase
{
    const char* name;
    uint32_t autoConnect;
    uint32_t receiveLimitMs;
    bool peerCloses; // after a silent wait; otherwise the peer stays silent
    // Fragments that must all turn up somewhere in the log, in any order. A line with a varying
    // end is given only up to that point.
    std::vector<std::string> lines;
};

// GoogleTest finds this overload through the argument's namespace and prints the case name instead
// of the raw bytes of the struct.
void PrintTo(const LineCase& c, std::ostream* out)
{
    *out << c.name;
}

class ClientLinesTest : public ClientFixture, public ::testing::WithParamInterface<LineCase>
{
};

TEST_P(ClientLinesTest, TheStepsWriteTheirLinesAndNoCheckFires)
{
    const LineCase& c = GetParam();
    // The recorder and the capture exist before the client is configured, so lines and checks from
    // its start-up are caught as well.
    testsupport::AssertRecorder asserts;
    testsupport::CaptureScope captured("tcp-ip-client", BSS::DBG::LEVEL_ALL);
    ListenerC server;
    configure(server.port(), c.autoConnect, c.receiveLimitMs);
    m_oClient.connectTcpIp();
    ASSERT_TRUE(server.acceptPeer());
    ASSERT_TRUE(waitUntil([this] { return m_oClient.isOnline(); }));
    if (c.peerCloses) {
        // Closing waits until one silent receive round has been logged. Otherwise a quick close
        // could come first, and the line that the first case looks for would never be written.
        ASSERT_TRUE(waitUntil(
            [&] { return captured.consumer().all().find(", no max timeout set.\n") != std::string::npos; }));
        server.closePeer();
    }
    const auto allSeen = [&] {
        const std::string text = captured.consumer().all();
        for (const std::string& line : c.lines) {
            if (text.find(line) == std::string::npos) {
                return false;
            }
        }
        return true;
    };
    EXPECT_TRUE(waitUntil(allSeen)) << captured.consumer().all();
    for (const auto& e : asserts.entries()) {
        EXPECT_NE(e.file, c_szClientSource) << e.text << " " << e.line;
    }
}

// The first three cases differ in what follows a close by the peer: auto-connect 1 reconnects
// after a timer, 2 reconnects at once and 0 goes idle. In the last one the peer stays silent until
// the total of 1000 ms reaches the limit of 1000 ms, so its OFFLINE line ends in 0 instead of 1.
INSTANTIATE_TEST_SUITE_P(
    Steps, ClientLinesTest,
    ::testing::Values(
        LineCase{
            "PeerClosesWithAutoConnectOne",
            1,
            0,
            true,
            {"NetTcpIpClientC::recvData - select timed out on ", ", no max timeout set.\n",
             "TcpIpClientStateMachineC::execOnlineState - auto-connect enabled, goto to SETTING_UP state\n",
             "TcpIpClientStateMachineC::enterSettingUpState - start timer for reconnect\n"}},
        LineCase{
            "PeerClosesWithAutoConnectTwo",
            2,
            0,
            true,
            {"TcpIpClientStateMachineC::execOnlineState - auto-connect enabled, goto to SETTING_UP state\n",
             "TcpIpClientStateMachineC::enterSettingUpState - immediately reconnect\n"}},
        LineCase{"PeerClosesWithoutAutoConnect",
                 0,
                 0,
                 true,
                 {"TcpIpClientStateMachineC::execOnlineState - auto-connect disabled, goto to IDLE state\n",
                  "TcpIpClientStateMachineC::leaveOnlineState - notify OFFLINE, closed by peer : 1\n"}},
        LineCase{
            "SilentPeerPastTheReceiveLimit",
            0,
            1000,
            false,
            {"\ntotal timeout: 1000 ms\nmax timeout: 1000 ms\n",
             "NetTcpIpClientC::recvData - data receive time out on ",
             "TcpIpClientStateMachineC::leaveOnlineState - notify OFFLINE because of receive timeout, closed "
             "by peer : 0\n"}}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

// Calls the connection steps directly and out of order. This works beside the worker because
// connectTcpIp has not been called yet, so the state machine is still idle.
TEST_F(ClientFixture, StepsCalledWithoutTheSocketTheyNeedReportTheirChecks)
{
    testsupport::AssertRecorder asserts;
    ListenerC server;
    configure(server.port(), 0);
    EXPECT_EQ(RC_FAILED, m_oClient.waitForConnection(10));
    EXPECT_EQ(RC_DISCONNECTED, m_oClient.recvData());
    m_oClient.prepareConnection();
    EXPECT_NE(RC_FAILED, m_oClient.setupConnection());
    EXPECT_NE(RC_FAILED, m_oClient.setupConnection()); // a socket is already there
    // Releases the socket made by hand, so the state machine below starts its own connection
    // without one in place.
    m_oClient.shutdownConnection();

    // Online, the socket taken away behind the state machine's back: the next receive and leaving the
    // state report it.
    m_oClient.connectTcpIp();
    ASSERT_TRUE(server.acceptPeer());
    ASSERT_TRUE(waitUntil([this] { return m_oClient.isOnline(); }));
    m_oClient.setSocketHandle(BSS::OS::SharedFdHandle()); // the receive in progress keeps its copy
    ASSERT_TRUE(waitUntil([this] { return m_oClient.getOnlineState() == 0; }));

    struct Expected
    {
        const char* text;
        int line;
    };
    // One row per misuse, in the order they happen: waiting without a socket, receiving without
    // one, setting up with one already there, then the worker's next receive and its leaving of
    // the online state. Text and number must both equal what the check reports.
    const Expected table[] = {{"m_Socket.isValid()", 960},
                              {"m_Socket.isValid()", 1054},
                              {"!m_Socket.isValid()", 861},
                              {"m_Socket.isValid()", 1054},
                              {"m_roTcpIpClient.isSocketValid()", 529}};
    std::vector<testsupport::AssertRecorder::Entry> entries;
    for (const auto& e : asserts.entries()) {
        if (e.file == c_szClientSource) {
            entries.push_back(e);
        }
    }
    // Looks for the rows as a subsequence: the index only moves forward and skips other checks in
    // between. It stays on a match, which is enough because no two neighbouring rows are equal. If
    // a row is not found the index reaches the end, so the rows after it fail too.
    std::size_t at = 0;
    for (const Expected& expected : table) {
        SCOPED_TRACE(expected.text);
        while (at < entries.size() &&
               !(entries[at].text == expected.text && entries[at].line == expected.line)) {
            ++at;
        }
        EXPECT_LT(at, entries.size()) << expected.line << " not among " << [&] {
            std::string seen;
            for (const auto& e : entries) {
                seen += e.text + ":" + std::to_string(e.line) + " ";
            }
            return seen;
        }();
    }
}

} // namespace
