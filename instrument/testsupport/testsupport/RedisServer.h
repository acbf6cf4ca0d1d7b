#pragma once

#include "testsupport/TempDir.h"

#include <hiredis/hiredis.h>

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

namespace testsupport {

struct ReplyFree
{
    void operator()(redisReply* reply) const { freeReplyObject(reply); }
};
using RedisReplyPtr = std::unique_ptr<redisReply, ReplyFree>;

// A synchronous client of the test's own, for looking at what the code under test stored.
class RedisClient
{
public:
    explicit RedisClient(const std::string& socketPath);
    ~RedisClient();
    RedisClient(const RedisClient&) = delete;
    RedisClient& operator=(const RedisClient&) = delete;

    // The reply of one command (null when the connection failed).
    RedisReplyPtr command(const char* format, ...);
    // A string or status reply's text, an integer reply's number; empty otherwise.
    std::string text(const char* format, ...);
    redisContext* context() const { return m_context; }

private:
    redisContext* m_context;
};

// A redis-server of the test's own, on a unix socket "redis.sock" (mode 700) in a private directory,
// and with a TCP port on 127.0.0.1 when asked. Nothing is saved to disk; the server stops with the object.
class RedisServer
{
public:
    explicit RedisServer(bool withTcpPort = false);
    // On this TCP port of 127.0.0.1 (a fixed port the code under test names, inside a network namespace
    // of the test's own).
    struct FixedPort
    {
        std::uint16_t port;
    };
    explicit RedisServer(FixedPort fixed);
    ~RedisServer();
    RedisServer(const RedisServer&) = delete;
    RedisServer& operator=(const RedisServer&) = delete;

    const std::string& socketPath() const { return m_socketPath; }
    // The private directory that holds the socket (as "redis.sock").
    std::string directory() const { return m_dir.path().string(); }
    std::uint16_t port() const { return m_port; }
    pid_t pid() const { return m_pid; }

    // Empties every key, so that a test starts from nothing.
    void flushAll();
    // Stops the server now (for tests of a vanished server).
    void stop();

private:
    bool startOnce(bool withTcpPort, std::uint16_t fixedPort = 0);

    TempDir m_dir;
    std::string m_socketPath;
    std::uint16_t m_port = 0;
    pid_t m_pid = -1;
};

} // namespace testsupport
