/*
 * Starts programs with fork and execv and finds running ones by scanning /proc for their base
 * names. A static map remembers the pid of each started child by base name: StartProcess fills it,
 * and WaitForExit uses it to wait on the child itself before falling back to polling by name.
 * KillProcess combines the lookup, signals and WaitForExit. The distinction matters because a
 * child must be collected with waitpid, while other processes can only be watched.
 */
#include "Bss/Bss_Os/BSS_HAL_ProcessControlLinux.h"

#include "Bss/Bss_Err/BSS_ERR_ResultCodes.h"
#include "Bss/Bss_Os/BSS_HAL_ProcessControl.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>

namespace BSS::HAL {

// Static, so a program started through one object can be waited for through another. It holds one
// pid per base name; a newer start replaces the older entry.
std::map<std::string, int> ProcessControlLinuxC::m_startedProcesses;

namespace {

constexpr int kPollMs = 100;

std::string plain(const std::wstring& text)
{
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        out += static_cast<char>(static_cast<unsigned char>(c & 0xFF));
    }
    return out;
}

std::wstring widened(const std::string& text)
{
    // Where char is signed, a byte such as 0xE9 widens to a negative value; plain masks it back to
    // 0xE9, so names survive the round trip.
    return std::wstring(text.begin(), text.end());
}

std::string baseName(const std::string& path)
{
    // "/usr/bin/top" gives "top"; a name without a separator stays as it is.
    const std::string::size_type slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Calls visit(pid, base name) for every running program; visit answers true to stop.
void forEachProcess(const std::function<bool(int, const std::string&)>& visit)
{
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return;
    }
    while (const dirent* entry = readdir(proc)) {
        const int pid = std::atoi(entry->d_name);
        if (pid < 1 || entry->d_name[0] < '0' || entry->d_name[0] > '9') {
            continue;
        }
        std::ifstream cmdline(std::string("/proc/") + entry->d_name + "/cmdline");
        std::string line;
        // A process may end between the directory read and this open, so a failure just skips it.
        if (!cmdline || !std::getline(cmdline, line)) {
            continue;
        }
        // The arguments in cmdline are separated by zero bytes; the part before the first one is
        // the program.
        line = line.substr(0, line.find('\0'));
        if (line.empty()) {
            continue; // kernel threads and zombies
        }
        // Leaves the loop rather than the function, so that the directory is still closed.
        if (visit(pid, baseName(line))) {
            break;
        }
    }
    closedir(proc);
}

void sleepMs(int ms)
{
    usleep(static_cast<useconds_t>(ms) * 1000);
}

} // namespace

int GetProcessByName(const std::wstring& name)
{
    const std::string wanted = plain(name);
    // Visited pids start at 1, so 0 can stand for "not found".
    int found = 0;
    forEachProcess([&](int pid, const std::string& base) {
        if (base == wanted) {
            found = pid;
            return true;
        }
        return false;
    });
    return found;
}

std::string ProcessControlLinuxC::CreateSimpleProcessString(std::wstring name)
{
    const std::string base = baseName(plain(name));
    std::printf("%s is the basename\n", base.c_str());
    return base;
}

int ProcessControlLinuxC::GetProcesses(std::vector<std::wstring>& names)
{
    std::printf("getProcesses....\n");
    forEachProcess([&](int, const std::string& base) {
        // Adds one entry per process, so a program running twice appears twice.
        names.push_back(widened(base));
        return false;
    });
    return RC_OK;
}

bool ProcessControlLinuxC::IsProcessRunning(const std::string& name)
{
    return GetProcessByName(widened(baseName(name))) != 0;
}

int ProcessControlLinuxC::StartProcess(const std::wstring& path, const std::wstring& arguments,
                                       bool waitForExit)
{
    // Everything the child needs is prepared here: after fork it only calls execv, and _exit on failure,
    // so it never allocates, locks or prints in a copy of a threaded process.
    const std::string program = plain(path);
    const std::string args = plain(arguments);
    std::vector<std::string> words{program};
    std::string::size_type pos = 0;
    // Splits at spaces alone: "-a  -b 3" gives "-a", "-b" and "3". Quotes have no special meaning,
    // so an argument cannot contain a space.
    while ((pos = args.find_first_not_of(' ', pos)) != std::string::npos) {
        const std::string::size_type end = args.find(' ', pos);
        words.push_back(args.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        pos = end;
    }
    std::vector<char*> argv;
    // Pointers are taken only once the list is complete, because a growing vector moves its
    // strings and would leave earlier pointers dangling.
    for (std::string& word : words) {
        argv.push_back(&word[0]);
    }
    argv.push_back(nullptr);
    const std::string base = baseName(program);

    std::printf("starting process: %s %s\n", program.c_str(), args.c_str());
    // Puts this line out before the child can write to the same output.
    std::fflush(stdout);

    // The pipe closes on a successful exec; a failed exec writes its error number into it.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        std::printf("pipe failed with error %d %s Process: %s\n", errno, std::strerror(errno),
                    program.c_str());
        return RC_FAILED;
    }
    const pid_t child = fork();
    if (child < 0) {
        // Saved first, since close and printf may overwrite errno.
        const int error = errno;
        close(report[0]);
        close(report[1]);
        std::printf("fork failed with error %d %s Process: %s\n", error, std::strerror(error),
                    program.c_str());
        return RC_FAILED;
    }
    if (child == 0) {
        close(report[0]);
        execv(argv[0], argv.data());
        const int error = errno;
        ssize_t ignored = write(report[1], &error, sizeof error);
        (void)ignored;
        _exit(127);
    }
    // While the parent kept its own write end open, the read below would never see end of file
    // after a successful exec.
    close(report[1]);
    int execError = 0;
    ssize_t got;
    do {
        // Blocks until the exec is decided: 0 bytes mean the program runs, a whole int is the
        // error number.
        got = read(report[0], &execError, sizeof execError);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got == static_cast<ssize_t>(sizeof execError)) {
        // Collects the failed child, which would otherwise remain as a zombie.
        waitpid(child, nullptr, 0);
        std::printf("execv failed with error %d %s Process: %s\n", execError, std::strerror(execError),
                    program.c_str());
        return RC_FAILED;
    }

    m_startedProcesses[base] = child;
    std::printf("added %s a child with pid %d\n", base.c_str(), static_cast<int>(child));
    if (waitForExit) {
        int status = 0;
        pid_t rc;
        do {
            rc = waitpid(child, &status, 0);
        } while (rc < 0 && errno == EINTR);
        m_startedProcesses.erase(base);
        // A failed waitpid leaves no valid status, so it is tested first. The child's exit code is
        // only printed; the result stays RC_OK.
        if (rc < 0 || WIFSIGNALED(status)) {
            std::printf("child exited abnormally!!\n");
        } else {
            std::printf("child exited with code %d\n", WEXITSTATUS(status));
        }
    }
    return RC_OK;
}

int ProcessControlLinuxC::WaitForExit(const std::wstring& name, int timeoutMs)
{
    const std::string base = CreateSimpleProcessString(name);
    std::printf("Wait for exit for %s\n", base.c_str());
    const auto started = m_startedProcesses.find(base);
    if (started != m_startedProcesses.end()) {
        const int pid = started->second;
        const int rc = WaitForExitOnChildPid(pid, timeoutMs);
        // Dropped whatever the outcome, so another wait after a time-out goes by name.
        m_startedProcesses.erase(base);
        // RC_FAILED means the pid could not be waited for as a child; the name then decides.
        // Success and time-out are final.
        if (rc != RC_FAILED) {
            return rc;
        }
    }
    return WaitForExitOnProcessName(widened(base), timeoutMs);
}

int ProcessControlLinuxC::WaitForExitOnChildPid(int pid, int timeoutMs)
{
    std::printf("Wait for exit on child pid: %d", pid);
    int remaining = timeoutMs;
    bool queried = false;
    for (;;) {
        // Sleeps before looking, so time-outs round up to steps of 100 ms: with 250 the looks come
        // at about 100, 200 and 300 ms, and the last one gives up.
        sleepMs(kPollMs);
        remaining -= kPollMs;
        int status = 0;
        // With WNOHANG the result is 0 while the child runs, its pid once it has ended and been
        // collected, and negative when there is no such child.
        const pid_t rc = waitpid(pid, &status, WNOHANG);
        if (rc == pid) {
            std::printf(" Process has stopped now, all good\n");
            return RC_OK;
        }
        if (rc < 0) {
            // An earlier look found the child running, so an error now is taken to mean that it
            // has ended and been collected elsewhere.
            if (queried) {
                return RC_OK;
            }
            std::printf("Error, wait_status: %d. child_pid:%d.\n", static_cast<int>(rc), pid);
            std::printf("Probably process already ended, try the wait for name.\n");
            return RC_FAILED;
        }
        queried = true;
        if (timeoutMs >= 0 && remaining <= 0) {
            std::printf("\n");
            return RC_TIMEOUT;
        }
    }
}

int ProcessControlLinuxC::WaitForExitOnProcessName(const std::wstring& name, int timeoutMs)
{
    std::printf("wait for Exit on Process name.....\n");
    int remaining = timeoutMs;
    for (;;) {
        sleepMs(kPollMs);
        // A zombie has an empty command line and is not found, so it counts as ended.
        if (GetProcessByName(name) == 0) {
            return RC_OK;
        }
        if (timeoutMs >= 0) {
            remaining -= kPollMs;
            if (remaining <= 0) {
                return RC_TIMEOUT;
            }
        }
    }
}

int ProcessControlLinuxC::KillProcess(const std::wstring& name, int timeoutMs)
{
    std::printf("Kill process%s\n", plain(name).c_str());
    int result = RC_OK;
    const std::wstring base = widened(baseName(plain(name)));
    const int pid = GetProcessByName(base);
    // Pid 0 must not reach kill, which would signal the caller's whole process group.
    if (pid != 0) {
        if (kill(pid, SIGTERM) == 0) {
            std::printf("SIGTERM worked\n");
        }
        // Goes through WaitForExit so that a child started here is also collected.
        result = WaitForExit(name, timeoutMs);
        if (result == RC_TIMEOUT) {
            std::printf("Sigterm timeouted, SIGKILL it\n");
            // Looked up afresh, because the process may have ended since the wait gave up.
            const int still = GetProcessByName(base);
            if (still == 0) {
                result = RC_OK; // it has ended meanwhile: that is what was asked for
            } else {
                std::printf("Process did not react to SIGTERM, SIGKILL it\n");
                if (kill(still, SIGKILL) == 0) {
                    std::printf("SIGKILL worked\n");
                    // For a process that is not our child this returns at once with an error,
                    // which is ignored.
                    waitpid(still, nullptr, 0); // collects it when it is our own child
                    result = RC_OK;
                } else {
                    result = RC_FAILED;
                }
            }
        }
    }
    std::printf("Process should be killed.\n");
    std::fflush(stdout);
    return result;
}

} // namespace BSS::HAL
