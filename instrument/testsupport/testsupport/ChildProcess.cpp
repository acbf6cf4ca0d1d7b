/*
 * Runs a test body in a forked child, with private mounts and network if asked, and turns a pipe
 * message plus the wait status into a ChildOutcome. Targets are checked before the fork; the child
 * then sets up its namespaces, an optional private root and the binds, in that order, and runs the
 * body only when no step returned a reason. Setup helpers share one convention: an empty string
 * means success, other text is the reason the body was skipped. The exec helper is for use inside
 * such a child, as it replaces the process.
 */
#include "testsupport/ChildProcess.h"

#include "testsupport/TempDir.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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
        // A write may take only part of the message, so the loop continues from where it stopped.
        // On an error it gives up, and the parent judges by what arrived.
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
    // The kernel accepts or refuses an id map at the write itself, so the flush must happen before
    // the stream state is read.
    return static_cast<bool>(out.flush());
}

// A private mount namespace (and network namespace when asked): directly as root, else inside a new
// user namespace mapping our ids.
std::string enterPrivateMountNamespace(int more)
{
    if (::unshare(CLONE_NEWNS | more) != 0) {
        // Saved at once because the second unshare overwrites errno, and the skip reason quotes
        // both errors.
        const int firstError = errno;
        // The ids must be read before entering the user namespace: until a map is written there,
        // they read as the overflow id.
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS | more) != 0) {
            return std::string("no private namespace here: unshare: ") + std::strerror(firstError) + ", " +
                   std::strerror(errno);
        }
        // An unprivileged process may write gid_map only after setgroups is denied, so this comes
        // first. Its result is not checked here.
        writeText("/proc/self/setgroups", "deny");
        // Each map holds a single id mapped onto itself: uid 1000 writes "1000 1000 1", so files
        // keep their apparent owner inside the namespace.
        if (!writeText("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n") ||
            !writeText("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n")) {
            return "no id mapping in the new user namespace";
        }
    }
    // A new mount namespace can still share propagation with the host's. Without this recursive
    // change, the binds made later could show up outside the child.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return std::string("cannot make the mounts private: ") + std::strerror(errno);
    }
    return std::string();
}

std::string loopbackUp()
{
    // The socket carries no traffic; it is only a handle for the interface ioctls.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return std::string("socket: ") + std::strerror(errno);
    }
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    std::string refused;
    if (::ioctl(fd, SIOCGIFFLAGS, &request) != 0) {
        refused = std::string("no loopback interface: ") + std::strerror(errno);
    } else {
        // The current flags are read first and IFF_UP is added to them, since SIOCSIFFLAGS sets
        // the whole flag word.
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        if (::ioctl(fd, SIOCSIFFLAGS, &request) != 0) {
            refused = std::string("cannot bring the loopback interface up: ") + std::strerror(errno);
        }
    }
    ::close(fd);
    return refused;
}

// Moves the child into a root of its own on a tmpfs at rootDir: every entry of the host's root bound
// (links copied), and the missing names made as empty mount points.
std::string privateRoot(const std::string& rootDir, const std::vector<std::string>& missing)
{
    namespace fs = std::filesystem;
    // Mounted inside the child's namespace, so the parent still sees rootDir as a plain directory
    // it can remove.
    if (::mount("tmpfs", rootDir.c_str(), "tmpfs", 0, "mode=755") != 0) {
        return std::string("cannot mount a tmpfs for a private root: ") + std::strerror(errno);
    }
    std::error_code error;
    for (const auto& item : fs::directory_iterator("/", error)) {
        const fs::path target = fs::path(rootDir) / item.path().filename();
        // The link itself is examined, not its target: a root entry such as "/bin" pointing to
        // "usr/bin" stays a link in the new root.
        const auto status = fs::symlink_status(item.path(), error);
        if (fs::is_symlink(status)) {
            fs::copy_symlink(item.path(), target, error);
            continue;
        }
        if (fs::is_directory(status)) {
            fs::create_directory(target, error);
        } else {
            // A bind needs a mount point of the same kind, so anything that is not a directory
            // gets an empty file to be bound over.
            std::ofstream(target.string()).flush();
        }
        // MS_REC brings along the mounts below each entry. Inside a new user namespace, the kernel
        // also refuses a plain bind that would uncover what inherited submounts hide.
        if (::mount(item.path().c_str(), target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
            return "cannot bind " + item.path().string() + " into a private root: " + std::strerror(errno);
        }
    }
    for (const std::string& name : missing) {
        fs::create_directory(fs::path(rootDir) / name, error);
    }
    // Entering the directory first lets chroot take "."; the last chdir sets the working directory
    // to the new root explicitly.
    if (::chdir(rootDir.c_str()) != 0 || ::chroot(".") != 0 || ::chdir("/") != 0) {
        return std::string("cannot enter the private root: ") + std::strerror(errno);
    }
    return std::string();
}

// The names of the targets missing directly below "/"; a target missing deeper down cannot be made.
std::string missingRootTargets(const std::vector<std::pair<std::string, std::string>>& binds,
                               std::vector<std::string>& missing)
{
    namespace fs = std::filesystem;
    for (const auto& bind : binds) {
        std::error_code error;
        const fs::path target(bind.second);
        // The status is taken without following links, so a dangling link at the target counts as
        // existing.
        if (fs::exists(fs::symlink_status(target, error))) {
            continue;
        }
        // With "/data" absent and a folder as source, "data" is collected for the private root.
        // "/data/sub" is refused, because its parent is not "/", and so is a file source, because
        // only directories are made there.
        if (target.parent_path() != "/" || !fs::is_directory(bind.first, error)) {
            return "cannot bind " + bind.first + " over " + bind.second + ": the target does not exist";
        }
        missing.push_back(target.filename().string());
    }
    return std::string();
}

// The project's trees, which a bind over one of their ancestors (a build under "/tmp") would hide from
// the body: the programs and scenario files under test live there.
const char* const c_keptTrees[] = {TAV_PROJECT_SOURCE_DIR, TAV_PROJECT_BINARY_DIR};

struct KeptTree
{
    std::string path;
    struct stat identity = {};
    int fd = -1;
};

bool liesBelow(const std::string& path, const std::string& ancestor)
{
    // The trailing slash keeps the match on whole names: "/tmp" becomes "/tmp/", so "/tmp/build"
    // lies below it but "/tmpfiles" does not. A path does not lie below itself, and ancestor must
    // not be empty because of back().
    const std::string prefix = ancestor.back() == '/' ? ancestor : ancestor + "/";
    return path.compare(0, prefix.size(), prefix) == 0;
}

// Puts each kept tree that the bind over `target` hid back at its own path, from a descriptor opened
// before the bind.
std::string restoreKeptTrees(std::vector<KeptTree>& kept)
{
    for (KeptTree& tree : kept) {
        struct stat now = {};
        // Existence alone proves nothing, since the bound folder may hold a directory of the same
        // name; device and inode show whether it is still the original tree.
        if (::stat(tree.path.c_str(), &now) == 0 && now.st_dev == tree.identity.st_dev &&
            now.st_ino == tree.identity.st_ino) {
            continue;
        }
        std::error_code error;
        // The mount point is made through the new bind, so the directories are created in the
        // bind's source folder and remain there after the child ends.
        std::filesystem::create_directories(tree.path, error);
        // The descriptor's link under /proc still reaches the tree although its path is now
        // covered, so /proc must be visible at this point.
        const std::string source = "/proc/self/fd/" + std::to_string(tree.fd);
        if (::mount(source.c_str(), tree.path.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
            return "cannot keep " + tree.path + " visible: " + std::strerror(errno);
        }
    }
    return std::string();
}

// Applies the pairs in order, so a later pair resolves its paths through the binds already made.
// Kept trees are handled anew for each pair, and the first refusal ends the work.
std::string bindAll(const std::vector<std::pair<std::string, std::string>>& binds)
{
    for (const auto& bind : binds) {
        std::vector<KeptTree> kept;
        for (const char* path : c_keptTrees) {
            KeptTree tree;
            tree.path = path;
            if (!liesBelow(tree.path, bind.second) || ::stat(path, &tree.identity) != 0) {
                continue;
            }
            // The descriptor has to be opened before the mount, while the path still leads to the
            // real tree; O_PATH suffices because nothing is read through it.
            tree.fd = ::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (tree.fd >= 0) {
                kept.push_back(tree);
            }
        }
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
        // The descriptors are closed before the result is examined, so a refusal does not leave
        // them open.
        const std::string refused = restoreKeptTrees(kept);
        for (const KeptTree& tree : kept) {
            ::close(tree.fd);
        }
        if (!refused.empty()) {
            return refused;
        }
    }
    return std::string();
}

std::string howItEnded(const ChildOutcome& outcome)
{
    if (outcome.exited) {
        return "exit code " + std::to_string(outcome.exitCode);
    }
    return "signal " + std::to_string(outcome.signal) + " (" + ::strsignal(outcome.signal) + ")";
}

// Forks, runs setup and then body in the child, and reads the tagged report in the parent. The tag
// separates a setup refusal, which leaves ran false, from a body's answer; the wait status then
// decides whether the ending itself is a failure.
ChildOutcome run(const std::function<std::string()>& setup, const std::function<std::string()>& body,
                 ChildEnding ending)
{
    ChildOutcome outcome;
    int fds[2];
    // O_CLOEXEC makes a body that execs drop the write end, so the parent reaches end of file
    // without waiting for the new program to finish.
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
        // The child leaves through _exit, which runs no exit handlers and does not flush stdio
        // buffers copied from the parent; flushing them would print pending output twice.
        report(fds[1], 'R', answer);
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string received;
    char buffer[4096];
    ssize_t n = 0;
    // The pipe is drained before waitpid. The other way round, a report larger than the pipe's
    // capacity would block the child in write while the parent waited for its end.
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
    // Here exited and exitCode are already filled in, normally with true and 0, so callers must
    // look at ran to learn whether the body was reached.
    if (!received.empty() && received[0] == 'S') {
        outcome.skipReason = received.substr(1);
        return outcome;
    }
    outcome.ran = true;
    const bool reported = !received.empty() && received[0] == 'R';
    if (reported) {
        outcome.failure = received.substr(1);
    }
    // A failure the body reported takes precedence over how the process ended, since it is the
    // more precise text.
    if (ending == ChildEnding::Own || !outcome.failure.empty()) {
        return outcome;
    }
    // With Reported, a body that calls _exit(3) gives "the child ended without its report: exit
    // code 3". An exit code of 3 after an empty answer is a failure too.
    if (!reported) {
        outcome.failure = "the child ended without its report: " + howItEnded(outcome);
    } else if (!outcome.exited || outcome.exitCode != 0) {
        outcome.failure = "the child ended with " + howItEnded(outcome) + " after its report";
    }
    return outcome;
}

} // namespace

ChildOutcome runInChild(const std::function<std::string()>& body, ChildEnding ending)
{
    return run(nullptr, body, ending);
}

namespace {

// A temporary directory the run gave the tests (TMPDIR) that a bind hid: the child's is then the
// default one, which the binds made its own.
void forgetHiddenTemporaryDirectory()
{
    const char* temporary = std::getenv("TMPDIR");
    struct stat status = {};
    if (temporary != nullptr && (::stat(temporary, &status) != 0 || !S_ISDIR(status.st_mode))) {
        ::unsetenv("TMPDIR");
    }
}

ChildOutcome runInNamespaces(int more, const std::vector<std::pair<std::string, std::string>>& binds,
                             const std::function<std::string()>& body, ChildEnding ending)
{
    std::vector<std::string> missing;
    // Checked in the parent before anything is forked, so an impossible target costs no child.
    const std::string refused = missingRootTargets(binds, missing);
    if (!refused.empty()) {
        ChildOutcome outcome;
        outcome.skipReason = refused;
        return outcome;
    }
    // The private root's mount point is made and removed here: the child cannot remove it.
    TempDir rootDir;
    return run(
        [&] {
            // The order matters: the namespace gives the rights the later steps need, and the
            // private root must be entered before the binds so that they land in it. Bind sources
            // keep their paths because the host's root entries are bound there.
            std::string refused = enterPrivateMountNamespace(more);
            if (refused.empty() && (more & CLONE_NEWNET) != 0) {
                refused = loopbackUp();
            }
            if (refused.empty() && !missing.empty()) {
                refused = privateRoot(rootDir.path().string(), missing);
            }
            if (refused.empty()) {
                refused = bindAll(binds);
            }
            if (refused.empty()) {
                forgetHiddenTemporaryDirectory();
            }
            return refused;
        },
        body, ending);
}

} // namespace

ChildOutcome runInPrivateMountNamespace(const std::vector<std::pair<std::string, std::string>>& binds,
                                        const std::function<std::string()>& body, ChildEnding ending)
{
    return runInNamespaces(0, binds, body, ending);
}

ChildOutcome
runInPrivateMountAndNetworkNamespace(const std::vector<std::pair<std::string, std::string>>& binds,
                                     const std::function<std::string()>& body, ChildEnding ending)
{
    return runInNamespaces(CLONE_NEWNET, binds, body, ending);
}

std::string execWithOutput(std::vector<std::string> arguments, const std::string& outPath,
                           const std::string& errPath)
{
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Equal paths share one descriptor and thus one file offset. Opening the file twice would let
    // the two streams overwrite each other.
    const int err = errPath == outPath ? out : ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0) {
        return "cannot redirect the output: " + std::string(std::strerror(errno));
    }
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    // The argument list must not be empty, and its first entry must be a path, since execv does
    // not search PATH.
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    return "cannot run " + arguments.front() + ": " + std::strerror(errno);
}

} // namespace testsupport
