/*
 * Reads fixed-size records from a local stream socket and turns each change of their status word
 * into console text and, for some states, a call of the LED script. The run loop connects through
 * connectOnce, passes full records to handle, and connects again once the stream ends. The last
 * status and the start flag outlive a connection, so a repeated status stays silent after a
 * reconnection too.
 */
#include "updwatch/ProgressWatcher.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace tgx::updwatch {

ProgressWatcher::ProgressWatcher(bool waitForDaemon) : m_wait(waitForDaemon) {}

int ProgressWatcher::connectOnce()
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, c_socketPath, sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    // The socket lies in world-writable /tmp: anyone could serve it.
    ucred peer{};
    socklen_t length = sizeof peer;
    // A failed credentials query is refused like a foreign uid; peer was zeroed, so the message
    // then normally shows uid 0.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
        (peer.uid != 0 && peer.uid != ::getuid())) {
        std::fprintf(stderr, "ERROR: untrusted peer uid %u on %s\n", static_cast<unsigned>(peer.uid),
                     c_socketPath);
        ::close(fd);
        return -2;
    }
    return fd;
}

void ProgressWatcher::runLed(const char* state)
{
    const std::string command = std::string(c_ledCommand) + state;
    std::fflush(stdout);
    // When a signal ends the shell, system returns a status without setting errno; clearing it
    // keeps an older error out of the message below.
    errno = 0;
    const int status = std::system(command.c_str());
    if (status != -1 && WIFEXITED(status)) {
        std::fprintf(stderr, "led cmd returned %d\n", WEXITSTATUS(status));
    } else {
        std::fprintf(stderr, "led cmd returned %d: '%s'\n", status, std::strerror(errno));
    }
}

void ProgressWatcher::handle(std::uint32_t status)
{
    if (status == m_previous) {
        return;
    }
    switch (status) {
    case Start:
        m_started = true;
        runLed("RUN");
        std::printf("START\n\n");
        break;
    case Run:
        // Start has already set the LED, so the first Run after it just uses up the flag. The
        // statuses 1, 2, 5, 2 call the script at the 1 and at the last 2.
        if (m_started) {
            m_started = false;
        } else {
            runLed("RUN");
        }
        std::printf("RUN\n\n");
        break;
    case Success:
    case Failure: {
        const char* text = status == Success ? "SUCCESS" : "FAILURE";
        runLed(text);
        std::printf("\n\n");
        std::printf("%s !\n", text);
        break;
    }
    case Done:
        std::printf("\nDONE.\n");
        break;
    default:
        break;
    }
    std::fflush(stdout);
    m_previous = status;
}

int ProgressWatcher::run()
{
    std::vector<std::uint8_t> record(c_recordSize);
    for (;;) {
        std::printf("Trying to connect to SWUpdate...\n");
        std::fflush(stdout);
        int fd;
        while ((fd = connectOnce()) < 0) {
            if (!m_wait) {
                // For -2 connectOnce has already printed its own error. With waiting on, both
                // results are retried each second.
                if (fd == -1) {
                    std::fprintf(stderr, "no communication with swupdate\n");
                }
                return 1;
            }
            ::sleep(1);
        }
        std::printf("Connected\n");
        std::fflush(stdout);
        for (;;) {
            // MSG_WAITALL blocks until a full record is there, so a shorter count means end of
            // stream, an error or an interruption, and the connection is dropped.
            const ssize_t got = ::recv(fd, record.data(), record.size(), MSG_WAITALL);
            if (got != static_cast<ssize_t>(record.size())) {
                std::printf("Connection closing..\n");
                std::fflush(stdout);
                ::close(fd);
                break;
            }
            std::uint32_t status;
            std::memcpy(&status, record.data() + 4, sizeof status);
            handle(status);
        }
    }
}

} // namespace tgx::updwatch
