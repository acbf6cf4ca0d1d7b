#include "Bss/Bss_Dbg/BSS_DBG_DbgLogMgr.h"
#include "Bss/Bss_Dbg/BSS_DBG_DbgLogTcpIpConsumer.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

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
    const std::string received = firstReceived(consumer, fd);
    EXPECT_EQ(0u, received.find("ping\n")) << received;
    EXPECT_EQ(std::string::npos, received.find("early"));
    consumer.write("later\n", LEVEL_INFO);
    EXPECT_NE(std::string::npos, (received + readAvailable(fd, 10000)).find("later\n"));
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

} // namespace
