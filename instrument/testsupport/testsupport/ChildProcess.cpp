#include "testsupport/ChildProcess.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace testsupport {

namespace {

// The child reports on a pipe: 'S' and a reason when it could not be set up, 'R' and the body's answer.
void report(int fd, char tag, const std::string& text)
{
    std::string message(1, tag);
    message += text;
    const char* data = message.data();
    std::size_t left = message.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n <= 0) {
            return;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
}

bool writeText(const std::string& path, const std::string& text)
{
    std::ofstream out(path);
    out << text;
    return static_cast<bool>(out.flush());
}

// A private mount namespace: directly as root, else inside a new user namespace mapping our ids.
std::string enterPrivateMountNamespace()
{
    if (::unshare(CLONE_NEWNS) != 0) {
        const int firstError = errno;
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            return std::string("no private mount namespace here: unshare: ") + std::strerror(firstError) +
                   ", " + std::strerror(errno);
        }
        writeText("/proc/self/setgroups", "deny");
        if (!writeText("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n") ||
            !writeText("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n")) {
            return "no id mapping in the new user namespace";
        }
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return std::string("cannot make the mounts private: ") + std::strerror(errno);
    }
    return std::string();
}

std::string bindAll(const std::vector<std::pair<std::string, std::string>>& binds)
{
    for (const auto& bind : binds) {
        // The source is looked at first: the bind may hide its own path (a folder below the target).
        struct stat source = {};
        if (::stat(bind.first.c_str(), &source) != 0) {
            return "cannot bind " + bind.first + ": " + std::strerror(errno);
        }
        if (::mount(bind.first.c_str(), bind.second.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            return "cannot bind " + bind.first + " over " + bind.second + ": " + std::strerror(errno);
        }
        // The target must now be the source itself, or the body would reach the host's file.
        struct stat target = {};
        if (::stat(bind.second.c_str(), &target) != 0 || source.st_dev != target.st_dev ||
            source.st_ino != target.st_ino) {
            return "the bind of " + bind.first + " over " + bind.second + " did not take";
        }
    }
    return std::string();
}

ChildOutcome run(const std::function<std::string()>& setup, const std::function<std::string()>& body)
{
    ChildOutcome outcome;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        outcome.skipReason = std::string("pipe: ") + std::strerror(errno);
        return outcome;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        outcome.skipReason = std::string("fork: ") + std::strerror(errno);
        ::close(fds[0]);
        ::close(fds[1]);
        return outcome;
    }
    if (pid == 0) {
        ::close(fds[0]);
        const std::string refused = setup ? setup() : std::string();
        if (!refused.empty()) {
            report(fds[1], 'S', refused);
            ::_exit(0);
        }
        std::string answer;
        try {
            answer = body();
        } catch (const std::exception& error) {
            answer = std::string("the body threw: ") + error.what();
        } catch (...) {
            answer = "the body threw something";
        }
        report(fds[1], 'R', answer);
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string received;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) {
            received.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.exited = WIFEXITED(status);
    outcome.exitCode = outcome.exited ? WEXITSTATUS(status) : -1;
    outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    if (!received.empty() && received[0] == 'S') {
        outcome.skipReason = received.substr(1);
        return outcome;
    }
    outcome.ran = true;
    if (!received.empty() && received[0] == 'R') {
        outcome.failure = received.substr(1);
    }
    return outcome;
}

} // namespace

ChildOutcome runInChild(const std::function<std::string()>& body)
{
    return run(nullptr, body);
}

ChildOutcome runInPrivateMountNamespace(const std::vector<std::pair<std::string, std::string>>& binds,
                                        const std::function<std::string()>& body)
{
    return run(
        [&binds] {
            const std::string refused = enterPrivateMountNamespace();
            return refused.empty() ? bindAll(binds) : refused;
        },
        body);
}

} // namespace testsupport
