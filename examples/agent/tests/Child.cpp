/*
 * Starts a program, collects its output and ends it along with its descendants if it is still
 * running at destruction. A reader thread moves the output from the pipe into lines_ and sets eof_
 * at its end, while the waiting methods poll that state. mutex_ guards lines_, eof_ and exitCode_,
 * where a negative exitCode_ means that the process has not been reaped.
 */
#include "Child.h"

#include <arvolt/testsupport/WaitUntil.h>

#include <Poco/Environment.h>
#include <Poco/Exception.h>
#include <Poco/Path.h>
#include <Poco/PipeStream.h>

#include <Poco/File.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace example_test {

using arvolt::testsupport::waitUntil;

namespace {

std::vector<int> childrenOf(int parent)
{
    std::vector<int> children;
    Poco::File proc("/proc");
    std::vector<std::string> names;
    proc.list(names);
    for (auto const& name : names) {
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream stat("/proc/" + name + "/stat");
        std::string text;
        std::getline(stat, text);
        // pid (comm) state ppid ...: the command may hold blanks and brackets, so read after the last ')'.
        auto const close = text.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        // For 12 (a) b) S 7 the rest is S 7, so the parent is 7.
        std::istringstream rest(text.substr(close + 1));
        std::string state;
        int ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent) {
            children.push_back(std::stoi(name));
        }
    }
    return children;
}

// A test that failed half way leaves no process of its own behind, and no writer of our pipe.
void killTree(int pid)
{
    ::kill(pid, SIGSTOP);
    // The parent is stopped before its children are listed, so that it does not fork more behind
    // the list. It is killed after them, since orphans get another parent and would no longer be
    // found here.
    for (int const child : childrenOf(pid)) {
        killTree(child);
    }
    ::kill(pid, SIGKILL);
    ::kill(pid, SIGCONT);
}

} // namespace

Child::Child(std::string const& program, std::vector<std::string> const& args, Env const& env)
    : handle_(std::make_unique<Poco::ProcessHandle>(
          Poco::Process::launch(program, args, nullptr, &output_, &output_, env)))
{
    // Our copy of the write end must go, or the reader would never see the end of the output.
    output_.close(Poco::Pipe::CLOSE_WRITE);
    reader_ = std::thread([this] { read(); });
}

Child::~Child()
{
    bool reaped = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A reaped pid may already belong to another process, so killTree must not run on it.
        reaped = exitCode_ >= 0 || (exitCode_ = handle_->tryWait()) >= 0;
    }
    if (!reaped) {
        killTree(pid());
        handle_->wait();
    }
    reader_.join();
}

int Child::pid() const
{
    return handle_->id();
}

void Child::signal(int number) const
{
    ::kill(pid(), number);
}

void Child::read()
{
    Poco::PipeInputStream in(output_);
    std::string line;
    while (std::getline(in, line)) {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(line);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    eof_ = true;
}

std::vector<std::string> Child::lines() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

std::string Child::output() const
{
    std::string text;
    for (auto const& line : lines()) {
        text += line + "\n";
    }
    return text;
}

bool Child::waitForLine(std::function<bool(std::string const&)> const& predicate,
                        std::chrono::milliseconds deadline)
{
    // The index outlives a single poll, so predicate gets each line at most once, starting with
    // those read before the call. It runs under mutex_ and must not call methods that lock it,
    // such as lines().
    std::size_t seen = 0;
    return waitUntil(
        [&] {
            std::lock_guard<std::mutex> lock(mutex_);
            for (; seen < lines_.size(); ++seen) {
                if (predicate(lines_[seen])) {
                    return true;
                }
            }
            return false;
        },
        deadline);
}

bool Child::waitForLine(std::string const& part, std::chrono::milliseconds deadline)
{
    return waitForLine([&part](std::string const& line) { return line.find(part) != std::string::npos; },
                       deadline);
}

int Child::waitForExit(std::chrono::milliseconds deadline)
{
    // Waits for the end of the output as well as the exit, so lines() is complete once an exit
    // code is returned.
    auto const ended = [this] {
        std::lock_guard<std::mutex> lock(mutex_);
        if (exitCode_ < 0) {
            exitCode_ = handle_->tryWait();
        }
        return exitCode_ >= 0 && eof_;
    };
    // A zero deadline checks once without waiting, which lets Broker::start() call this inside its
    // own polling.
    if (deadline.count() == 0 ? !ended() : !waitUntil(ended, deadline)) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    return exitCode_;
}

std::string programOnPath(std::string const& name)
{
    Poco::Path found;
    if (!Poco::Path::find(Poco::Environment::get("PATH"), name, found)) {
        throw Poco::NotFoundException(name + " is not on PATH");
    }
    return found.toString();
}

} // namespace example_test
