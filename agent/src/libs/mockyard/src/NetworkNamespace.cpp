/*
 * Gets a network namespace by starting the program again through unshare, with an environment
 * variable that tells the copy what it is. In the copy the constructor builds the veth pair with
 * ip commands; for TwoHosts a Peer thread, which has unshared a network namespace of its own,
 * holds the far end. Functions reach that thread through a single task slot guarded by a mutex and
 * a condition, while programs enter its namespace by the thread's id. Commands whose output is
 * needed go through launch, which collects exit code and text.
 */
#include <arvolt/mockyard/NetworkNamespace.h>

#include <arvolt/mockyard/Subroutines.h>

#include <Poco/Environment.h>
#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Path.h>
#include <Poco/Pipe.h>
#include <Poco/Process.h>
#include <Poco/StringTokenizer.h>

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace arvolt {
namespace testHelper {

namespace {

// Set in the child copy of the test program, which runs the body instead of starting a child.
char const* const childVariable = "ARVOLT_NETWORK_NAMESPACE_CHILD";

// The program's full path on PATH or in the system folders, where root's tools live; "" when absent.
std::string findProgram(std::string const& name)
{
    // The fixed folders come last, so PATH decides when a program is in both. The empty entry that
    // an unset PATH leaves is ignored.
    std::string folders = Poco::Environment::get("PATH", "");
    folders += ":/usr/sbin:/sbin:/usr/bin:/bin";
    Poco::StringTokenizer const dirs(folders, ":", Poco::StringTokenizer::TOK_IGNORE_EMPTY);
    for (std::string const& dir : dirs) {
        Poco::File const candidate(dir + "/" + name);
        if (candidate.exists() && candidate.canExecute()) {
            return candidate.path();
        }
    }
    return "";
}

std::string program(std::string const& name)
{
    std::string const path = findProgram(name);
    if (path.empty()) {
        throw Poco::NotFoundException(name + " is not installed");
    }
    return path;
}

// The real path is needed because "/proc/self/exe" handed to unshare would name unshare itself.
// readlink adds no terminating zero, so the length comes from n.
std::string selfPath()
{
    char buffer[4096];
    ssize_t const n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) {
        throw Poco::SystemException("cannot read /proc/self/exe");
    }
    return std::string(buffer, static_cast<std::size_t>(n));
}

struct Outcome
{
    int code;
    std::string output;
};

// The pipes are drained before wait, since a child blocked on a full pipe would never end. In the
// result standard error follows all of standard output, whatever the order of writing. The command
// must hold at least the program.
Outcome launch(std::vector<std::string> const& command, Poco::Process::Env const& env = {})
{
    std::vector<std::string> const arguments(command.begin() + 1, command.end());
    Poco::Pipe out;
    Poco::Pipe err;
    Poco::ProcessHandle handle =
        Poco::Process::launch(command.front(), arguments, Poco::Path::current(), nullptr, &out, &err, env);
    std::string outText;
    std::string errText;
    drainPipes(out, err, outText, errText);
    int const code = handle.wait();
    return {code, outText + errText};
}

std::string joined(std::vector<std::string> const& command)
{
    std::string text;
    for (std::string const& part : command) {
        text += (text.empty() ? "" : " ") + part;
    }
    return text;
}

} // namespace

// A thread of the child in a network namespace of its own; it runs the functions handed to it.
class NetworkNamespace::Peer
{
public:
    Peer() : thread_([this] { loop(); })
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return tid_ != 0 || failure_; });
        // The destructor does not run when the constructor throws, and destroying a thread that
        // was not joined ends the process.
        if (failure_) {
            lock.unlock();
            thread_.join();
            std::rethrow_exception(failure_);
        }
    }

    ~Peer()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    long tid() const { return tid_; }

    // Hands fn to the thread and blocks until the thread clears task_, so a pointer to the
    // caller's function is enough. call_ lets one caller in at a time; fn must not call run
    // itself, as it would wait for call_ for ever.
    void run(std::function<void()> const& fn)
    {
        std::lock_guard<std::mutex> one(call_);
        std::unique_lock<std::mutex> lock(mutex_);
        task_ = &fn;
        failure_ = nullptr;
        changed_.notify_all();
        changed_.wait(lock, [this] { return task_ == nullptr; });
        if (failure_) {
            std::rethrow_exception(failure_);
        }
    }

private:
    void loop()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Moves only the calling thread into the new namespace; the threads already running stay
        // in the host's.
        if (::unshare(CLONE_NEWNET) != 0) {
            failure_ = std::make_exception_ptr(Poco::SystemException("unshare(CLONE_NEWNET) failed"));
            changed_.notify_all();
            return;
        }
        tid_ = static_cast<long>(::syscall(SYS_gettid));
        changed_.notify_all();
        for (;;) {
            changed_.wait(lock, [this] { return task_ != nullptr || stop_; });
            // The loop ends only with an empty slot: a task already handed over runs first, even
            // after stop_ is set.
            if (task_ == nullptr) {
                return;
            }
            lock.unlock();
            std::exception_ptr failure;
            try {
                (*task_)();
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            failure_ = failure;
            task_ = nullptr;
            changed_.notify_all();
        }
    }

    std::mutex call_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> const* task_ = nullptr;
    std::exception_ptr failure_;
    long tid_ = 0;
    bool stop_ = false;
    // Declared last: the thread starts during construction and uses the members above, which must
    // be initialised by then.
    std::thread thread_;
};

bool NetworkNamespace::isChild()
{
    return Poco::Environment::has(childVariable);
}

NetworkNamespace::ChildRun NetworkNamespace::runInChild(std::string const& filter)
{
    // Colour is off because run() searches the output for the plain summary lines.
    Outcome const child =
        launch({program("unshare"), "--user", "--map-root-user", "--net", selfPath(),
                "--gtest_filter=" + filter, "--gtest_also_run_disabled_tests", "--gtest_color=no"},
               {{childVariable, "1"}});
    return {child.code, child.output};
}

bool NetworkNamespace::inNamespace()
{
    return isChild();
}

int NetworkNamespace::relaunch(std::vector<std::string> const& arguments)
{
    std::vector<std::string> command{"--user", "--map-root-user", "--net", selfPath()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    Poco::ProcessHandle handle = Poco::Process::launch(program("unshare"), command, Poco::Path::current(),
                                                       nullptr, nullptr, nullptr, {{childVariable, "1"}});
    return handle.wait();
}

std::unique_ptr<NetworkNamespace> NetworkNamespace::make(Layout layout)
{
    // make_unique cannot reach the private constructor.
    return std::unique_ptr<NetworkNamespace>(new NetworkNamespace(layout));
}

std::string const& NetworkNamespace::unavailableReason()
{
    static std::string const reason = [] {
        for (char const* name : {"unshare", "nsenter", "ip"}) {
            if (findProgram(name).empty()) {
                return std::string(name) + " is not installed (packages util-linux and iproute2).";
            }
        }
        // Tries the real thing, as the tools may be installed while the kernel refuses user
        // namespaces. The probe pair vanishes with its namespace when ip exits.
        Outcome const probe =
            launch({findProgram("unshare"), "--user", "--map-root-user", "--net", findProgram("ip"), "link",
                    "add", "probe0", "type", "veth", "peer", "name", "probe1"});
        if (probe.code != 0) {
            return "No user and network namespace with a veth pair can be made here: " + probe.output;
        }
        return std::string();
    }();
    return reason;
}

NetworkNamespace::NetworkNamespace(Layout layout) : layout_(layout)
{
    std::string const ip = program("ip");
    std::string const host = hostAddress + std::string("/24");
    std::string const peer = peerAddress + std::string("/24");
    command({ip, "link", "set", "lo", "up"});
    command({ip, "link", "add", hostInterface, "type", "veth", "peer", "name", peerInterface});
    command({ip, "addr", "add", host, "dev", hostInterface});
    command({ip, "link", "set", hostInterface, "up"});
    if (layout == TwoHosts) {
        // The move comes before the peer's address is set, because an interface loses its
        // addresses and goes down when it changes namespace. A new namespace also starts with its
        // own lo down.
        peer_ = std::make_unique<Peer>();
        command({ip, "link", "set", peerInterface, "netns", std::to_string(peer_->tid())});
        peerCommand({ip, "link", "set", "lo", "up"});
    }
    peerCommand({ip, "addr", "add", peer, "dev", peerInterface});
    peerCommand({ip, "link", "set", peerInterface, "up"});
}

// Defined here, where Peer is a complete type; destroying peer_ stops and joins its thread.
NetworkNamespace::~NetworkNamespace() = default;

NetworkNamespace::Layout NetworkNamespace::layout() const
{
    return layout_;
}

void NetworkNamespace::onPeer(std::function<void()> const& fn) const
{
    if (peer_) {
        peer_->run(fn);
    } else {
        fn();
    }
}

std::string NetworkNamespace::peerCommand(std::vector<std::string> const& command) const
{
    if (!peer_) {
        return NetworkNamespace::command(command);
    }
    // The process id would lead to the host's namespace, so the thread's id is used. With id 42,
    // {"/sbin/ip", "link"} becomes "nsenter --target 42 --net /sbin/ip link".
    std::vector<std::string> entered{program("nsenter"), "--target", std::to_string(peer_->tid()), "--net"};
    entered.insert(entered.end(), command.begin(), command.end());
    return NetworkNamespace::command(entered);
}

std::string NetworkNamespace::command(std::vector<std::string> const& command)
{
    Outcome const outcome = launch(command);
    if (outcome.code != 0) {
        throw Poco::RuntimeException(joined(command) + " failed", outcome.output);
    }
    return outcome.output;
}

} // namespace testHelper
} // namespace arvolt
