#include <arvolt/utils/BaseException.h>
#include <arvolt/utils/Shell.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace arvolt {
namespace utils {

namespace {

class Fd
{
public:
    Fd() = default;
    ~Fd() { reset(); }
    Fd(Fd const&) = delete;
    Fd& operator=(Fd const&) = delete;

    int get() const { return fd_; }
    void reset(int fd = -1)
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

std::string reason(int error)
{
    return std::strerror(error);
}

void makePipe(Fd& readEnd, Fd& writeEnd)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw BaseException("Could not start shell: " + reason(errno));
    }
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
}

// Keeps a write into a pipe whose reader is gone from killing the process: the signal is blocked on
// this thread while we write and a pending one is taken away before it is unblocked.
class SigpipeGuard
{
public:
    SigpipeGuard()
    {
        sigemptyset(&pipeSet_);
        sigaddset(&pipeSet_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipeSet_, &previous_);
    }
    ~SigpipeGuard()
    {
        if (!wasPending_) {
            timespec const zero{0, 0};
            while (sigtimedwait(&pipeSet_, nullptr, &zero) == SIGPIPE) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    SigpipeGuard(SigpipeGuard const&) = delete;
    SigpipeGuard& operator=(SigpipeGuard const&) = delete;

private:
    sigset_t pipeSet_;
    sigset_t previous_;
    bool wasPending_ = false;
};

pid_t spawnShell(std::string const& command, bool withInput, int inRead, int outWrite, int errWrite)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (withInput) {
        posix_spawn_file_actions_adddup2(&actions, inRead, STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, outWrite, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errWrite, STDERR_FILENO);

    char shell[] = "/bin/sh";
    char dashC[] = "-c";
    std::string commandCopy = command;
    char* argv[] = {shell, dashC, &commandCopy[0], nullptr};
    pid_t pid = -1;
    int const result = posix_spawn(&pid, shell, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) {
        throw BaseException("Could not start shell: " + reason(result));
    }
    return pid;
}

int waitForExit(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            throw BaseException("Could not wait for shell: " + reason(errno));
        }
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return WEXITSTATUS(status);
}

} // namespace

int callShell(std::string const& command, std::string const& extra, std::string& output, std::string& error)
{
    bool const withInput = !extra.empty();
    Fd inRead, inWrite, outRead, outWrite, errRead, errWrite;
    if (withInput) {
        makePipe(inRead, inWrite);
        // A large input must not block us while the command waits for us to read its output.
        ::fcntl(inWrite.get(), F_SETFL, ::fcntl(inWrite.get(), F_GETFL) | O_NONBLOCK);
    }
    makePipe(outRead, outWrite);
    makePipe(errRead, errWrite);

    pid_t const pid = spawnShell(command, withInput, inRead.get(), outWrite.get(), errWrite.get());
    inRead.reset();
    outWrite.reset();
    errWrite.reset();

    SigpipeGuard sigpipeGuard;
    std::size_t written = 0;
    char buffer[65536];
    for (;;) {
        pollfd fds[3];
        nfds_t count = 0;
        if (outRead.get() >= 0) {
            fds[count++] = {outRead.get(), POLLIN, 0};
        }
        if (errRead.get() >= 0) {
            fds[count++] = {errRead.get(), POLLIN, 0};
        }
        if (inWrite.get() >= 0) {
            fds[count++] = {inWrite.get(), POLLOUT, 0};
        }
        if (count == 0) {
            break;
        }
        if (::poll(fds, count, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Closing our ends lets the command finish instead of waiting on a full pipe.
            outRead.reset();
            errRead.reset();
            inWrite.reset();
            break;
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            int const fd = fds[i].fd;
            if (fd == inWrite.get()) {
                ssize_t const n = ::write(fd, extra.data() + written, extra.size() - written);
                if (n > 0) {
                    written += static_cast<std::size_t>(n);
                }
                if ((n < 0 && errno != EINTR && errno != EAGAIN) || written == extra.size()) {
                    inWrite.reset();
                }
                continue;
            }
            ssize_t const n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                (fd == outRead.get() ? output : error).append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                (fd == outRead.get() ? outRead : errRead).reset();
            }
        }
    }
    return waitForExit(pid);
}

} // namespace utils
} // namespace arvolt
