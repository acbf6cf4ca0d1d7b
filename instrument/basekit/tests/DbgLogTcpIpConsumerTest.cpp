#include "Bss/Bss_Dbg/BSS_DBG_DbgLogMgr.h"
#include "Bss/Bss_Dbg/BSS_DBG_DbgLogTcpIpConsumer.h"
#include "testsupport/LogCapture.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace BSS::DBG;
using testsupport::waitUntil;

namespace {

int connectTo(const char* address)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(DbgLogTcpIpConsumerC::c_unLocalPort);
    remote.sin_addr.s_addr = ::inet_addr(address);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof(remote)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string readAvailable(int fd, int waitMs)
{
    std::string out;
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, waitMs) == 1) {
        char buffer[1024];
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0) {
            break;
        }
        out.append(buffer, static_cast<std::size_t>(n));
        waitMs = 0;
    }
    return out;
}

// Writes a marker line until the client has received something: the consumer only sends once the
// server has taken the client in.
std::string firstReceived(DbgLogConsumerC& consumer, int fd)
{
    std::string received;
    waitUntil([&] {
        consumer.write("ping\n", LEVEL_INFO);
        received += readAvailable(fd, 50);
        return !received.empty();
    });
    return received;
}

class RunningConsumer
{
public:
    RunningConsumer() : consumer(TS_FULL)
    {
        consumer.init(0);
        consumer.start(0);
    }
    ~RunningConsumer() { consumer.stop(0); }
    DbgLogTcpIpConsumerC consumer;
};

TEST(DbgLogTcpIpConsumer, DropsLinesWithoutClientAndListensOnLoopbackOnly)
{
    RunningConsumer running;
    DbgLogTcpIpConsumerC& consumer = running.consumer;
    EXPECT_EQ("TcpIp", consumer.getName());
    EXPECT_FALSE(consumer.isRemovable());
    consumer.write("early\n", LEVEL_INFO);

    int fd = -1;
    ASSERT_TRUE(waitUntil([&] { return (fd = connectTo("127.0.0.1")) != -1; }));
    std::string received = firstReceived(consumer, fd);
    EXPECT_EQ(0u, received.find("ping\n")) << received;
    EXPECT_EQ(std::string::npos, received.find("early"));
    consumer.write("later\n", LEVEL_INFO);
    // Pings still on their way may arrive first.
    EXPECT_TRUE(waitUntil([&] {
        received += readAvailable(fd, 50);
        return received.find("later\n") != std::string::npos;
    })) << received;
    ::close(fd);

    EXPECT_EQ(-1, connectTo("127.0.0.2"));
}

TEST(DbgLogTcpIpConsumer, EmptyListenAddressOpensAllInterfaces)
{
    DbgLogTcpIpConsumerC::setListenAddress("");
    {
        RunningConsumer running;
        int fd = -1;
        EXPECT_TRUE(waitUntil([&] { return (fd = connectTo("127.0.0.2")) != -1; }));
        if (fd != -1) {
            EXPECT_EQ(0u, firstReceived(running.consumer, fd).find("ping\n"));
            ::close(fd);
        }
    }
    DbgLogTcpIpConsumerC::setListenAddress("127.0.0.1");
}

TEST(DbgLogTcpIpConsumer, LogManagerMakesItForTheTcpIpTarget)
{
    DbgLogMgrC& manager = *DbgLogMgrC::getInstance();
    manager.addRule("TcpConsumerTestLogger", LEVEL_ALL, "TcpIp");
    const auto consumer = manager.findConsumer("TcpIp");
    ASSERT_TRUE(consumer);
    EXPECT_NE(nullptr, dynamic_cast<DbgLogTcpIpConsumerC*>(consumer.get()));
    manager.removeConsumer("TcpIp");
}

// Routes the network loggers and a test logger to the TCP consumer and starts it; undone at the end.
class RoutedToTcpIp
{
public:
    RoutedToTcpIp()
    {
        DbgLogMgrC& manager = *DbgLogMgrC::getInstance();
        for (const char* name : c_aszLoggers) {
            manager.addRule(name, LEVEL_ALL, "TcpIp");
        }
        consumer = manager.findConsumer("TcpIp");
        consumer->init(0);
        consumer->start(0);
    }
    ~RoutedToTcpIp()
    {
        DbgLogMgrC& manager = *DbgLogMgrC::getInstance();
        for (const char* name : c_aszLoggers) {
            manager.removeLogger(name, true);
        }
        consumer->stop(0);
        manager.removeConsumer("TcpIp");
    }
    static constexpr const char* c_aszLoggers[] = {"tcp-ip-server", "netport", "SystemErrorLogger",
                                                   "TcpConsumerLoadLogger"};
    boost::shared_ptr<DbgLogConsumerC> consumer;
};

// Fails the program at once when the work has not finished by the deadline: threads that wait on each
// other for good can be neither joined nor stopped.
void finishOrExit(const std::atomic<bool>& finished, const char* what)
{
    if (!waitUntil([&] { return finished.load(); }, std::chrono::seconds(60))) {
        std::fprintf(stderr, "%s did not finish within 60 s: threads wait on each other\n", what);
        std::fflush(stderr);
        std::_Exit(1);
    }
}

TEST(DbgLogTcpIpConsumer, NetworkLoggersRoutedToItDoNotDeadlockAgainstSendingThreads)
{
    RoutedToTcpIp routed;
    DbgLogFileC load("TcpConsumerLoadLogger");
    std::atomic<bool> stop{false};
    std::atomic<int> cycles{0};
    std::vector<std::thread> loggers;
    for (int t = 0; t < 3; ++t) {
        loggers.emplace_back([&, t] {
            while (!stop.load()) {
                load.logPrintf(LEVEL_INFO, "load line from thread %d\n", t);
            }
        });
    }
    // Each client that comes and goes makes the server's worker change state, and log, while the
    // threads above send.
    std::thread churn([&] {
        for (int i = 0; i < 40; ++i) {
            int fd = -1;
            if (!waitUntil([&] { return (fd = connectTo("127.0.0.1")) != -1; })) {
                break;
            }
            readAvailable(fd, 10000);
            ::close(fd);
            ++cycles;
        }
    });
    std::atomic<bool> finished{false};
    std::thread joiner([&] {
        churn.join();
        stop = true;
        for (std::thread& t : loggers) {
            t.join();
        }
        finished = true;
    });
    finishOrExit(finished, "logging while clients come and go");
    joiner.join();
    EXPECT_EQ(40, cycles.load());
}

TEST(DbgLogTcpIpConsumer, LinesLoggedWhileSendingAreDroppedAndEveryClientGetsTheSameBytes)
{
    RoutedToTcpIp routed;
    testsupport::CaptureScope captured("tcp-ip-server", LEVEL_ALL);
    DbgLogFileC load("TcpConsumerLoadLogger");
    int first = -1;
    ASSERT_TRUE(waitUntil([&] { return (first = connectTo("127.0.0.1")) != -1; }));
    ASSERT_FALSE(firstReceived(*routed.consumer, first).empty());
    const int second = connectTo("127.0.0.1");
    ASSERT_NE(-1, second);
    // Once the second client has a line, both are served and see the same stream from here on.
    std::string fromSecond;
    ASSERT_TRUE(waitUntil([&] {
        load.logPrintf(LEVEL_INFO, "sync\n");
        fromSecond += readAvailable(second, 50);
        return !fromSecond.empty();
    }));
    std::atomic<bool> finished{false};
    std::thread writer([&] {
        load.logPrintf(LEVEL_INFO, "first marker\n");
        for (int i = 0; i < 200; ++i) {
            load.logPrintf(LEVEL_INFO, "numbered line %03d\n", i);
            // What a client sends makes the server's worker log, and send that line itself.
            ::send(first, "x", 1, MSG_NOSIGNAL);
        }
        finished = true;
    });
    std::string a;
    std::string b;
    const auto hasWorkerLine = [&] {
        const std::size_t from = a.find("first marker");
        return from != std::string::npos && a.find("acceptOrReceive", from) != std::string::npos;
    };
    // Both clients read while the lines go out; the worker's lines come in between.
    const bool seen = waitUntil(
        [&] {
            a += readAvailable(first, 10);
            b += readAvailable(second, 10);
            return finished.load() && hasWorkerLine();
        },
        std::chrono::seconds(60));
    finishOrExit(finished, "logging with the network loggers routed to the TCP consumer");
    writer.join();
    ASSERT_TRUE(seen);
    load.logPrintf(LEVEL_INFO, "last marker\n");
    ASSERT_TRUE(waitUntil([&] {
        a += readAvailable(first, 10);
        b += readAvailable(second, 10);
        return a.find("last marker") != std::string::npos && b.find("last marker") != std::string::npos;
    }));
    // Between the markers both clients got the same lines: the server's own lines and the test's.
    const auto between = [](const std::string& text) {
        const std::size_t from = text.find("first marker");
        return from == std::string::npos ? std::string() : text.substr(from, text.find("last marker") - from);
    };
    EXPECT_NE(std::string::npos, between(a).find("numbered line 199"));
    EXPECT_EQ(between(a), between(b));
    // The server logs about each send on the sending thread: those lines are never sent.
    EXPECT_EQ(std::string::npos, a.find("writeData")) << a;
    EXPECT_EQ(std::string::npos, b.find("writeData")) << b;
    // They still reach the other consumers.
    EXPECT_NE(std::string::npos, captured.consumer().all().find("writeData"));
    ::close(first);
    ::close(second);
}

} // namespace
