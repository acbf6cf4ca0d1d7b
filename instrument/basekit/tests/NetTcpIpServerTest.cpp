/*
 * Runs a TCP server object against loopback peers and checks whom it admits, what it tells those
 * it turns away, whose data it delivers and how it drops clients that stall, close or fall silent.
 * The fixture starts the server on a port chosen by the system and records its notifications, and
 * the tests then connect peers to that port. Where the order of arrival matters, a test waits for
 * the connection count before it adds the next peer. Writes go to all connected clients, but only
 * data from the first one reaches the sink. The range and listener tests do without the fixture
 * and call the server's methods directly, with no worker started.
 */
#include "Bss/Bss_Err/BSS_ERR_ResultCodes.h"
#include "Bss/Bss_Net/BSS_NET_NetTcpIpServer.h"
#include "Bss/Bss_Net/BSS_NET_NetUtil.h"
#include "Bss/Bss_Net/BSS_NET_SocketWait.h"
#include "testsupport/AssertRecorder.h"
#include "testsupport/LogCapture.h"
#include "testsupport/PortProbes.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace BSS::NET;
using testsupport::waitUntil;

namespace {

// A client socket bound to a chosen loopback source before it connects.
class PeerC
{
public:
    PeerC(const char* source, uint16_t port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = ::inet_addr(source);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof(local));
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(port);
        remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // True once the kernel has completed the handshake, which also happens for a client that
        // the server then refuses. Admission shows only in what follows.
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&remote), sizeof(remote)) == 0;
    }
    ~PeerC() { ::close(m_fd); }
    // The destructor closes the descriptor, so a copy would close it twice.
    PeerC(const PeerC&) = delete;
    PeerC& operator=(const PeerC&) = delete;

    bool connected() const { return m_connected; }
    int fd() const { return m_fd; }
    void send(const std::string& text) { ::send(m_fd, text.data(), text.size(), MSG_NOSIGNAL); }

    // Reads until count bytes arrived, the peer closed, or the deadline passed.
    std::string read(std::size_t count, int deadlineMs = 10000)
    {
        std::string out;
        while (out.size() < count) {
            pollfd p{m_fd, POLLIN, 0};
            // The deadline covers one wait and starts anew after every piece. Running out of time
            // leaves m_closed as it is, so a quiet server is not mistaken for a closed connection.
            if (::poll(&p, 1, deadlineMs) <= 0) {
                break;
            }
            char buffer[4096];
            const ssize_t n = ::recv(m_fd, buffer, sizeof(buffer), 0);
            if (n <= 0) {
                // Zero is an orderly close and a negative result an error such as a reset; both
                // count as closed.
                m_closed = true;
                break;
            }
            out.append(buffer, static_cast<std::size_t>(n));
        }
        return out;
    }
    // True once the server has closed the connection (after any data it sent).
    bool closedByServer()
    {
        // Asks for far more than the server sends, so the read ends only on a close or after ten
        // seconds without data. What arrives is thrown away, so a text of interest has to be read
        // first.
        read(1u << 30);
        return m_closed;
    }

private:
    int m_fd = -1;
    bool m_connected = false;
    bool m_closed = false;
};

// The explicit lengths take in the terminating zero, which the server sends too: this text has 60
// characters and 61 bytes, the next one 35 characters and 36 bytes. Built without a length, the
// strings would lack that last byte and the comparisons would fail.
const std::string c_sRefused("connection refused: too many clients or address not in range", 61);
const std::string c_sReplaced("connection closed: too many clients", 36);

class ServerFixture : public ::testing::Test
{
protected:
    // The worker's one-second slices and the write budgets run ten times faster.
    void SetUp() override { setWaitDivisor(10); }
    // Call it once at the start of a test. The defaults stand for refusal when full, no range of
    // its own, no receive limit and a write budget of 500 ms.
    void startServer(uint8_t maxClients, uint32_t prio = 0, const NetIpRangeT* range = nullptr,
                     uint32_t receiveLimitMs = 0, uint32_t writeTimeoutMs = 500)
    {
        NetPortCfgT cfg;
        cfg.m_eMode = 3;
        std::strcpy(cfg.m_oServerCfg.m_szServerName, "127.0.0.1");
        // Port 0 lets the system choose, so tests do not collide with a port already in use. The
        // number has to be asked for afterwards.
        cfg.m_oServerCfg.m_unLocalPort = 0;
        cfg.m_oServerCfg.m_uiMaxClients = maxClients;
        cfg.m_oServerCfg.m_eConnectionPrio = prio;
        cfg.m_oServerCfg.m_ulMaxReceiveTimeoutMs = receiveLimitMs;
        cfg.m_oServerCfg.m_ulWriteTimeoutMs = writeTimeoutMs;
        if (range != nullptr) {
            cfg.m_oServerCfg.m_aIPRange[0] = *range;
        }
        ASSERT_EQ(RC_OK, m_oServer.setPortConfig(&cfg));
        m_oSubject.attach(&m_oRecorder);
        m_oServer.attach(&m_oSink);
        m_oServer.start(0);
        m_oServer.startPort();
        // The worker opens the listener some time after startPort. Until then the bound port reads
        // 0 and peers would have nowhere to connect.
        ASSERT_TRUE(waitUntil([this] { return m_oServer.getBoundPort() != 0; }));
        m_uiPort = m_oServer.getBoundPort();
    }
    void TearDown() override
    {
        // The worker has to be finished before the observers are detached, and the divisor is
        // reset last because the stopping still uses the shortened waits.
        m_oServer.stop(0);
        m_oServer.waitForStop(-1);
        m_oServer.detach(&m_oSink);
        m_oSubject.detach(&m_oRecorder);
        setWaitDivisor(1);
    }
    // Waits for the exact number, so it serves for arrivals as well as for drops.
    bool waitConnections(unsigned int count)
    {
        return waitUntil([this, count] { return m_oServer.getNumConnections() == count; });
    }
    int write(const std::string& text)
    {
        return m_oServer.write(reinterpret_cast<const unsigned char*>(text.data()),
                               static_cast<unsigned short>(text.size()));
    }

    // The server is built on the subject, so the subject comes first and is destroyed after it.
    BSS::TSK::SubjectC m_oSubject{0};
    testsupport::NotificationRecorder m_oRecorder;
    testsupport::DataSink m_oSink;
    NetTcpIpServerC m_oServer{54, "tC_NetPortTest", m_oSubject};
    uint16_t m_uiPort = 0;
};

TEST_F(ServerFixture, ThirdOfTwoAllowedClientsIsRefusedWithItsTextAndClosed)
{
    startServer(2);
    PeerC first("127.0.0.1", m_uiPort);
    // Waiting here settles which peer is first; two connects in a row would leave that open.
    ASSERT_TRUE(waitConnections(1));
    PeerC second("127.0.0.1", m_uiPort);
    ASSERT_TRUE(waitConnections(2));
    PeerC third("127.0.0.1", m_uiPort);
    EXPECT_EQ(c_sRefused, third.read(c_sRefused.size()));
    EXPECT_TRUE(third.closedByServer());
    EXPECT_EQ(2u, m_oServer.getNumConnections());
    EXPECT_TRUE(m_oServer.isOnline());

    // The refused client leaves no trace in the list, and ONLINE appears once, with the first
    // client. The second adds only its acceptance.
    const std::vector<std::pair<int, int>> expected{{0, BSS::BIO::NEW_CLIENT_CONNECTION_ACCEPTED},
                                                    {1, BSS::BIO::ONLINE},
                                                    {0, BSS::BIO::NEW_CLIENT_CONNECTION_ACCEPTED}};
    EXPECT_EQ(expected, m_oRecorder.events());

    ASSERT_EQ(RC_OK, write("line\n"));
    EXPECT_EQ("line\n", first.read(5));
    EXPECT_EQ("line\n", second.read(5));
}

TEST_F(ServerFixture, WritingWithoutClientsSendsNothing)
{
    startServer(10);
    // Having nobody to send to is not an error: the text is dropped and the result is still RC_OK.
    EXPECT_EQ(RC_OK, write("dropped"));
    EXPECT_FALSE(m_oServer.isOnline());
    EXPECT_EQ(0, m_oServer.getOnlineState());
}

struct PrioCaseT
{
    uint32_t prio;
    bool secondAdmitted;
};

class PriorityTest : public ServerFixture, public ::testing::WithParamInterface<PrioCaseT>
{
};

TEST_P(PriorityTest, SecondClientReplacesOrIsRefused)
{
    // With room for one client, the second always meets a full server, and the priority alone
    // decides who stays.
    startServer(1, GetParam().prio);
    PeerC first("127.0.0.1", m_uiPort);
    ASSERT_TRUE(waitConnections(1));
    PeerC second("127.0.0.1", m_uiPort);
    if (GetParam().secondAdmitted) {
        EXPECT_EQ(c_sReplaced, first.read(c_sReplaced.size()));
        EXPECT_TRUE(first.closedByServer());
        // The count is 1 again, but it now stands for the second client, as the write that follows
        // proves.
        ASSERT_TRUE(waitConnections(1));
        ASSERT_EQ(RC_OK, write("x"));
        EXPECT_EQ("x", second.read(1));
    } else {
        EXPECT_EQ(c_sRefused, second.read(c_sRefused.size()));
        EXPECT_TRUE(second.closedByServer());
        ASSERT_EQ(RC_OK, write("y"));
        EXPECT_EQ("y", first.read(1));
    }
}

// Priority 1 lets the newcomer push out the old client; 0 keeps the old one.
INSTANTIATE_TEST_SUITE_P(Prio, PriorityTest, ::testing::Values(PrioCaseT{1, true}, PrioCaseT{0, false}));

TEST_F(ServerFixture, RangeAdmitsInsideAndRefusesOutside)
{
    // The namespace is spelled out because the system header declares an inet_addr as well.
    const NetIpRangeT range{BSS::NET::inet_addr("127.0.0.2"), BSS::NET::inet_addr("127.0.0.3")};
    startServer(10, 0, &range);
    PeerC outside("127.0.0.5", m_uiPort);
    // The connect itself succeeds even from outside the range; the refusal comes afterwards as
    // text and a close.
    ASSERT_TRUE(outside.connected());
    EXPECT_EQ(c_sRefused, outside.read(c_sRefused.size()));
    EXPECT_TRUE(outside.closedByServer());
    PeerC inside("127.0.0.2", m_uiPort);
    // Admitted first, online right after: only then is a write sent.
    ASSERT_TRUE(waitUntil([this] { return m_oServer.isOnline(); }));
    ASSERT_EQ(RC_OK, write("in"));
    EXPECT_EQ("in", inside.read(2));
}

TEST(ServerAdmission, RangeTable)
{
    struct CaseT
    {
        const char* from;
        const char* to;
        const char* address;
        bool admitted;
    };
    const CaseT cases[] = {
        {"192.168.0.0", "192.168.0.255", "192.168.0.7", true},
        {"192.168.0.0", "192.168.0.255", "10.0.0.1", false},
        {"0.0.0.0", "0.0.0.0", "10.0.0.1", true},
        {"1.1.1.1", "254.254.254.254", "10.0.0.1", true},
        {"0.0.0.0", "10.0.0.5", "10.0.0.1", true},
        {"10.0.0.2", "10.0.0.3", "10.0.0.3", true},
        {"10.0.0.2", "10.0.0.3", "10.0.0.4", false},
    };
    BSS::TSK::SubjectC subject(0);
    NetTcpIpServerC server(54, "tC_NetPortRange", subject);
    for (const CaseT& c : cases) {
        // A fresh configuration for each row, so no range from the row before can admit an
        // address.
        NetPortCfgT cfg;
        cfg.m_eMode = 2;
        // The second entry is used here and the first one in startServer, so together they show
        // that the check looks beyond a single entry.
        cfg.m_oServerCfg.m_aIPRange[1] = NetIpRangeT{BSS::NET::inet_addr(c.from), BSS::NET::inet_addr(c.to)};
        server.setPortConfig(&cfg);
        EXPECT_EQ(c.admitted, server.checkIpAdressRange(BSS::NET::inet_addr(c.address)))
            << c.from << " - " << c.to << " " << c.address;
    }
}

TEST_F(ServerFixture, OnlyTheFirstClientsDataIsDeliveredAndTheNextTakesOver)
{
    startServer(10);
    // Held by pointer so that it can be closed in the middle of the test.
    auto first = std::make_unique<PeerC>("127.0.0.1", m_uiPort);
    ASSERT_TRUE(waitConnections(1));
    PeerC second("127.0.0.1", m_uiPort);
    ASSERT_TRUE(waitConnections(2));
    // Sent ahead of "one", so it would show up in the sink if it were delivered. It is not kept
    // for later either: after the takeover the sink holds "onetwo".
    second.send("ignored");
    first->send("one");
    ASSERT_TRUE(waitUntil([this] { return m_oSink.data() == "one"; }));
    first.reset();
    ASSERT_TRUE(waitConnections(1));
    second.send("two");
    ASSERT_TRUE(waitUntil([this] { return m_oSink.data() == "onetwo"; }));
    EXPECT_EQ("onetwo", m_oSink.data());
}

// Reads everything a peer gets on a thread of its own until stopped.
class DrainC
{
public:
    // Each call waits at most 50 ms, so the stop flag is looked at regularly. Asking for one byte
    // still takes up to 4096 at once, and the size of what came is added. The peer must outlive
    // this object.
    explicit DrainC(PeerC& peer)
        : m_thread([this, &peer] {
              while (!m_done.load()) {
                  m_received += peer.read(1, 50).size();
              }
          })
    {
    }
    ~DrainC()
    {
        // The flag has to be set before the join, or the loop would never end.
        m_done = true;
        m_thread.join();
    }
    std::size_t received() const { return m_received.load(); }

private:
    std::atomic<bool> m_done{false};
    std::atomic<std::size_t> m_received{0};
    // Declared last: the thread starts in the initializer and uses the two atomics at once, so
    // they must already exist.
    std::thread m_thread;
};

class WriteTimeoutTest : public ServerFixture, public ::testing::WithParamInterface<uint32_t>
{
};

TEST_P(WriteTimeoutTest, ClientThatStopsReadingIsDroppedAfterTheBudgetAndTheOtherStillReceives)
{
    testsupport::CaptureScope captured("tcp-ip-server", BSS::DBG::LEVEL_INFO);
    startServer(10, 0, nullptr, 0, GetParam());
    PeerC stuck("127.0.0.1", m_uiPort);
    // A small receive buffer on a peer that never reads fills quickly, so the server's sends to it
    // soon get stuck.
    int small = 4096;
    ::setsockopt(stuck.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
    ASSERT_TRUE(waitConnections(1));
    PeerC reader("127.0.0.1", m_uiPort);
    ASSERT_TRUE(waitConnections(2));

    // The second peer is drained in the background; otherwise it would stall as well and be
    // dropped too.
    DrainC drain(reader);
    const std::string chunk(60000, 'z');
    std::size_t written = 0;
    // Ends as soon as the stuck client is gone. The cap of 1000 rounds, 60 million bytes, keeps
    // the loop finite if that never happens. A chunk of 60000 bytes still fits the unsigned short
    // length of write.
    for (int i = 0; i < 1000 && m_oServer.getNumConnections() == 2; ++i) {
        ASSERT_EQ(RC_OK, write(chunk));
        written += chunk.size();
    }
    EXPECT_EQ(1u, m_oServer.getNumConnections());
    // The reader must get every byte, including the chunk during which the other client ran out of
    // time.
    EXPECT_TRUE(waitUntil([&] { return drain.received() == written; }));
    EXPECT_EQ(written, drain.received());
    EXPECT_TRUE(m_oServer.isOnline());
    // The configured budget is the one that ran out.
    const std::string text = "writeData timeout (" + std::to_string(GetParam()) + "ms) exceeded";
    EXPECT_NE(std::string::npos, captured.consumer().all().find(text));
}

// Two budgets, so a server that used one fixed value would fail at least one of them.
INSTANTIATE_TEST_SUITE_P(Budget, WriteTimeoutTest, ::testing::Values(500u, 1500u));

TEST_F(ServerFixture, ClientClosingDuringAWriteIsDroppedAndTheNextStillReceives)
{
    // A budget that never runs out here: only the close ends the waiting write.
    startServer(10, 0, nullptr, 0, 600000);
    auto closer = std::make_unique<PeerC>("127.0.0.1", m_uiPort);
    int small = 4096;
    ::setsockopt(closer->fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
    ASSERT_TRUE(waitConnections(1));
    PeerC reader("127.0.0.1", m_uiPort);
    ASSERT_TRUE(waitConnections(2));

    DrainC drain(reader);
    std::atomic<std::size_t> written{0};
    std::atomic<bool> writing{false};
    // The write blocks until the closer goes away, so it needs a thread of its own while the test
    // thread does the closing.
    std::thread writer([&] {
        const std::string chunk(60000, 'c');
        while (m_oServer.getNumConnections() == 2) {
            writing = true;
            write(chunk);
            written += chunk.size();
        }
        writing = false;
    });
    // The closer never reads: soon a write waits for it to make room. Closing it then ends that wait.
    int queued = 0;
    // FIONREAD tells how many bytes wait unread without taking them, so the closer's buffer keeps
    // filling.
    ASSERT_TRUE(waitUntil([&] { return ::ioctl(closer->fd(), FIONREAD, &queued) == 0 && queued > 0; }));
    // A write counts as stuck when the total has not moved within 20 ms while the writer is still
    // in its loop. The poll without descriptors is just a short sleep.
    ASSERT_TRUE(waitUntil([&] {
        const std::size_t before = written.load();
        pollfd none{-1, 0, 0};
        ::poll(&none, 0, 20);
        return writing.load() && written.load() == before;
    }));
    // Closing with unread data makes the kernel send a reset, which wakes the waiting write long
    // before its budget of 600000 ms.
    closer.reset();
    ASSERT_TRUE(waitConnections(1));
    // The writer leaves its loop because the count is no longer 2. Only after the join is the
    // written total final and fit to compare.
    writer.join();
    EXPECT_TRUE(waitUntil([&] { return drain.received() == written.load(); }));
    EXPECT_EQ(written.load(), drain.received());
    ASSERT_EQ(RC_OK, write("after"));
    EXPECT_TRUE(m_oServer.isOnline());
}

TEST_F(ServerFixture, SilentFirstClientPastTheReceiveLimitDropsAllClientsAndTheServerListensOn)
{
    startServer(10, 0, nullptr, 2000);
    PeerC silent("127.0.0.1", m_uiPort);
    ASSERT_TRUE(waitConnections(1));
    PeerC other("127.0.0.1", m_uiPort);
    // Data from the first client restarts its idle time: it stays until the second is in, then goes quiet.
    ASSERT_TRUE(waitUntil([&] {
        silent.send("k");
        return m_oServer.getNumConnections() == 2;
    }));
    // Nothing is sent from here on, so the first client's idle time runs out. The second is closed
    // along with it, although its own silence is not what counts.
    EXPECT_TRUE(silent.closedByServer());
    EXPECT_TRUE(other.closedByServer());
    // The peers may see the close before the last notification is recorded, so all five are waited
    // for.
    ASSERT_TRUE(waitUntil([this] { return m_oRecorder.events().size() >= 5; }));
    // One timeout and one OFFLINE stand for both clients together; there is no event per dropped
    // client.
    const std::vector<std::pair<int, int>> expected{{0, BSS::BIO::NEW_CLIENT_CONNECTION_ACCEPTED},
                                                    {1, BSS::BIO::ONLINE},
                                                    {0, BSS::BIO::NEW_CLIENT_CONNECTION_ACCEPTED},
                                                    {0, BSS::BIO::RECEIVE_TIMEOUT},
                                                    {0, BSS::BIO::OFFLINE}};
    EXPECT_EQ(expected, m_oRecorder.events());
    EXPECT_EQ(0u, m_oServer.getNumConnections());
    // The same port still accepts, so the timeout has ended the connections but not the listener.
    PeerC next("127.0.0.1", m_uiPort);
    EXPECT_TRUE(waitUntil([this] { return m_oServer.isOnline(); }));
}

TEST_F(ServerFixture, LastClientLeavingGivesOfflineAndStopPortStops)
{
    startServer(10);
    {
        PeerC only("127.0.0.1", m_uiPort);
        // Waits for online rather than for the count, because acceptance comes first and the
        // expected list needs the ONLINE event.
        ASSERT_TRUE(waitUntil([this] { return m_oServer.isOnline(); }));
    }
    ASSERT_TRUE(waitUntil([this] { return !m_oServer.isOnline(); }));
    // The parameter on OFFLINE is 0 here although the peer closed the connection.
    const std::vector<std::pair<int, int>> expected{
        {0, BSS::BIO::NEW_CLIENT_CONNECTION_ACCEPTED}, {1, BSS::BIO::ONLINE}, {0, BSS::BIO::OFFLINE}};
    EXPECT_EQ(expected, m_oRecorder.events());
    PeerC again("127.0.0.1", m_uiPort);
    ASSERT_TRUE(waitUntil([this] { return m_oServer.isOnline(); }));
    m_oServer.stopPort();
    // The bound port going back to 0 is the sign that the listener is gone. The client still
    // connected at that moment is closed with it.
    ASSERT_TRUE(waitUntil([this] { return m_oServer.getBoundPort() == 0; }));
    EXPECT_FALSE(m_oServer.isOnline());
    EXPECT_TRUE(again.closedByServer());
}

// Atomic because the handler runs on a server thread while the test thread reads the count.
std::atomic<int> s_iSignals{0};

void countSignal(int)
{
    ++s_iSignals;
}

TEST_F(ServerFixture, SignalledWorkerStillAccepts)
{
    struct sigaction action
    {
    };
    action.sa_handler = countSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: waits see EINTR
    struct sigaction previous
    {
    };
    ASSERT_EQ(0, ::sigaction(SIGUSR1, &action, &previous));
    // Started before the mask is changed: a new thread inherits the mask of its creator, so the
    // server's threads keep the signal unblocked.
    startServer(10);
    // Only the server's threads leave the signal unblocked, so they take it.
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    ASSERT_EQ(0, ::pthread_sigmask(SIG_BLOCK, &usr1, nullptr));
    for (int i = 0; i < 3; ++i) {
        const int before = s_iSignals.load();
        ::kill(::getpid(), SIGUSR1);
        // Pending signals of the same kind merge into one, so the next is sent only after this one
        // has been counted.
        ASSERT_TRUE(waitUntil([before] { return s_iSignals.load() > before; }));
    }
    PeerC client("127.0.0.1", m_uiPort);
    ASSERT_TRUE(waitUntil([this] { return m_oServer.isOnline(); }));
    ::kill(::getpid(), SIGUSR1);
    // A further signal is on its way while this write runs, so an interrupted wait must not cost
    // the text.
    ASSERT_EQ(RC_OK, write("after"));
    EXPECT_EQ("after", client.read(5));
    ::pthread_sigmask(SIG_UNBLOCK, &usr1, nullptr);
    ::sigaction(SIGUSR1, &previous, nullptr);
}

// Counts through the Linux proc directory. The descriptor that the listing itself opens is
// included, but it is there in every call, so two results can be compared.
int openDescriptors()
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

TEST(ServerListener, ASecondSetupSocketReportsItsCheckKeepsTheFirstListenerAndOpensNoOther)
{
    testsupport::AssertRecorder asserts;
    BSS::TSK::SubjectC subject{0};
    NetTcpIpServerC server{54, "tC_NetPortSetup", subject};
    NetPortCfgT cfg;
    cfg.m_eMode = 3;
    std::strcpy(cfg.m_oServerCfg.m_szServerName, "127.0.0.1");
    cfg.m_oServerCfg.m_unLocalPort = 0;
    ASSERT_EQ(RC_OK, server.setPortConfig(&cfg));
    // Called directly on the test thread, without start, so no worker can open or close
    // descriptors while they are counted.
    ASSERT_EQ(RC_OK, server.setupSocket());
    const uint16_t port = server.getBoundPort();
    // Taken with the first listener open, so a socket left behind by the second call would show as
    // one more.
    const int before = openDescriptors();
    EXPECT_EQ(RC_FAILED, server.setupSocket());
    EXPECT_EQ(before, openDescriptors());
    EXPECT_EQ(port, server.getBoundPort());
    // Nobody calls accept here; the kernel completes the handshake from the listen queue, which is
    // enough to show that the first listener still works.
    PeerC peer("127.0.0.1", port);
    EXPECT_TRUE(peer.connected());
    const auto entries = asserts.entries();
    // Exactly one check may fire in the whole test, so the first setup has to pass without any.
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ("IOP::IOP_INVALID_SOCKET == m_socketServer", entries[0].text);
    EXPECT_EQ("Source/Bss/Bss_Net/BSS_NET_NetTcpIpServer", entries[0].file);
    EXPECT_EQ(837, entries[0].line);
    // No worker runs that could close the listener on stopping, so it is shut down by hand.
    server.shutdownServerSocket();
}

} // namespace
