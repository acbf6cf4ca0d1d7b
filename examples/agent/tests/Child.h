#pragma once

#include <Poco/Pipe.h>
#include <Poco/Process.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace example_test {

// A program of the test started as a child process, its standard output and error read line by line
// on a thread of its own. Killed at the end when it still runs.
class Child
{
public:
    using Env = std::map<std::string, std::string>;

    Child(std::string const& program, std::vector<std::string> const& args, Env const& env = Env());
    ~Child();
    Child(Child const&) = delete;
    Child& operator=(Child const&) = delete;

    int pid() const;
    void signal(int number) const;

    std::vector<std::string> lines() const;
    std::string output() const;
    // True once a line satisfies the predicate, false when the deadline passed first.
    bool waitForLine(std::function<bool(std::string const&)> const& predicate,
                     std::chrono::milliseconds deadline);
    bool waitForLine(std::string const& part, std::chrono::milliseconds deadline);
    // The exit code once the program ended and its output was read, or -1 when the deadline passed first.
    int waitForExit(std::chrono::milliseconds deadline);

private:
    void read();

    Poco::Pipe output_;
    std::unique_ptr<Poco::ProcessHandle> handle_;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    bool eof_ = false;
    int exitCode_ = -1;
};

// The path of a program found on PATH; throws when there is none.
std::string programOnPath(std::string const& name);

} // namespace example_test
