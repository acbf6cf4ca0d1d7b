/*
 * Starts a private redis-server in a temporary directory for a test and talks to it through
 * hiredis over a Unix socket. A start picks the port, forks the server and polls with PING until
 * it answers, exits or the wait runs out. The process id is the shared state: -1 after a start or
 * stop means there is no child left to signal or reap. The destructor stops the server.
 */
#include "testsupport/RedisServer.h"

#include "testsupport/Files.h"
#include "testsupport/Wait.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdarg>
#include <stdexcept>
#include <vector>

namespace testsupport {

namespace {

// Binding to port 0 lets the kernel choose a free port, which getsockname reads back. The socket
// is closed again so the server can take the port; 0 is returned when either call fails.
std::uint16_t freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    std::uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

} // namespace

RedisClient::RedisClient(const std::string& socketPath) : m_context(redisConnectUnix(socketPath.c_str())) {}

RedisClient::~RedisClient()
{
    if (m_context != nullptr) {
        redisFree(m_context);
    }
}

RedisReplyPtr RedisClient::command(const char* format, ...)
{
    // A hiredis context that has failed cannot be used again, so commands then give null without
    // being sent.
    if (m_context == nullptr || m_context->err != 0) {
        return nullptr;
    }
    va_list arguments;
    va_start(arguments, format);
    void* reply = redisvCommand(m_context, format, arguments);
    va_end(arguments);
    return RedisReplyPtr(static_cast<redisReply*>(reply));
}

std::string RedisClient::text(const char* format, ...)
{
    if (m_context == nullptr || m_context->err != 0) {
        return std::string();
    }
    va_list arguments;
    va_start(arguments, format);
    RedisReplyPtr reply(static_cast<redisReply*>(redisvCommand(m_context, format, arguments)));
    va_end(arguments);
    if (!reply) {
        return std::string();
    }
    // An integer reply of 5 becomes "5". Nil, array and error replies give an empty string, the
    // same as a failed connection.
    if (reply->type == REDIS_REPLY_INTEGER) {
        return std::to_string(reply->integer);
    }
    if (reply->type == REDIS_REPLY_STRING || reply->type == REDIS_REPLY_STATUS) {
        return std::string(reply->str, reply->len);
    }
    return std::string();
}

RedisServer::RedisServer(bool withTcpPort) : m_socketPath(m_dir.file("redis.sock"))
{
    // A free port can be taken by someone else before the server binds it: try again then.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (startOnce(withTcpPort)) {
            return;
        }
    }
    throw std::runtime_error("redis-server did not start: " + readFile(m_dir.file("redis.log")));
}

RedisServer::RedisServer(FixedPort fixed) : m_socketPath(m_dir.file("redis.sock"))
{
    // A fixed port gets a single attempt, since trying again could not choose another one.
    if (!startOnce(true, fixed.port)) {
        throw std::runtime_error("redis-server did not start: " + readFile(m_dir.file("redis.log")));
    }
}

RedisServer::~RedisServer()
{
    // Runs before the members are destroyed, so the server has ended by the time its directory
    // goes away.
    stop();
}

namespace {

// The server dies with the test process and holds none of its output descriptors: a test that ends
// abnormally (a crash, a child killed in its namespace) must not leave a server running, nor keep the
// test runner waiting on the output pipe the server inherited.
pid_t spawnServer(std::vector<char*> const& argv)
{
    // Taken before the fork so the child can compare it with its parent later.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0) {
        return pid < 0 ? -1 : pid;
    }
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before the death signal was requested, and then no signal would
    // come. A changed parent id reveals this, and the child quits.
    if (::getppid() != parent) {
        ::_exit(127);
    }
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull >= 0) {
        ::dup2(devNull, STDIN_FILENO);
        ::dup2(devNull, STDOUT_FILENO);
        ::dup2(devNull, STDERR_FILENO);
    }
    ::closefrom(STDERR_FILENO + 1);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
}

} // namespace

bool RedisServer::startOnce(bool withTcpPort, std::uint16_t fixedPort)
{
    // A fixed port such as 7000 wins over the flag. Without either the port is 0, which tells
    // redis-server not to listen on TCP at all.
    m_port = fixedPort != 0 ? fixedPort : withTcpPort ? freeLoopbackPort() : 0;
    const std::string port = std::to_string(m_port);
    const std::string logFile = m_dir.file("redis.log");
    std::vector<std::string> words = {"redis-server",
                                      "--port",
                                      port,
                                      "--bind",
                                      "127.0.0.1",
                                      "--unixsocket",
                                      m_socketPath,
                                      "--unixsocketperm",
                                      "700",
                                      "--dir",
                                      m_dir.path().string(),
                                      "--save",
                                      "",
                                      "--appendonly",
                                      "no",
                                      "--daemonize",
                                      "no",
                                      "--logfile",
                                      logFile,
                                      "--databases",
                                      "1"};
    // The pointers refer into words, which must stay alive and unchanged until the fork has copied
    // them.
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    m_pid = spawnServer(argv);
    if (m_pid == -1) {
        throw std::runtime_error("redis-server cannot be started (is it installed?)");
    }
    const bool up = waitUntil([this] {
        int status = 0;
        // An early exit, such as for a taken port or a failed exec, is reaped here. Returning true
        // only ends the wait at once; the -1 in m_pid tells the code below that the start failed.
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return true;
        }
        // Each poll connects afresh, because a context whose connect failed while the socket did
        // not yet exist would stay failed.
        RedisClient client(m_socketPath);
        return client.text("PING") == "PONG";
    });
    if (m_pid == -1) {
        return false;
    }
    if (!up) {
        // A server that is alive but silent must be stopped before another attempt overwrites
        // m_pid. It also matters for a constructor that throws, since its destructor will not run.
        stop();
        return false;
    }
    return true;
}

void RedisServer::flushAll()
{
    RedisClient(m_socketPath).command("FLUSHALL");
}

void RedisServer::stop()
{
    // Makes repeated calls harmless and keeps kill from getting 0 or a negative id, which would
    // address a group of processes.
    if (m_pid <= 0) {
        return;
    }
    ::kill(m_pid, SIGTERM);
    // Waiting reaps the child and ensures that it has let go of its socket and files before the
    // call returns.
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
}

} // namespace testsupport
