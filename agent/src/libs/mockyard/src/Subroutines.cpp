/*
 * Launches one child process per gtest filter with its standard streams on pipes, and later
 * collects the results. What runSubroutines returns goes to waitForSubroutines or
 * terminateSubroutines. There drainPipes empties both outputs of a child before its exit code is
 * awaited, since a child that fills a pipe nobody reads would block and never exit.
 */
#include <arvolt/mockyard/Subroutines.h>

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

namespace arvolt {
namespace testHelper {

Subroutines runSubroutines(std::string const& program, std::vector<std::string> const& filters)
{
    Subroutines subroutines;
    for (auto const& filter : filters) {
        auto input = std::make_shared<Poco::Pipe>();
        // The result shares ownership of the pipes, which keeps them open after this function
        // returns.
        auto output = std::make_shared<Poco::Pipe>();
        auto error = std::make_shared<Poco::Pipe>();
        std::vector<std::string> const arguments{"--gtest_also_run_disabled_tests", "--gtest_color=yes",
                                                 "--gtest_filter=" + filter};
        Poco::ProcessHandle handle =
            Poco::Process::launch(program, arguments, input.get(), output.get(), error.get());
        subroutines.emplace(filter, std::make_tuple(handle, input, output, error));
    }
    return subroutines;
}

void drainPipes(Poco::Pipe& out, Poco::Pipe& err, std::string& outText, std::string& errText)
{
    struct pollfd fds[2] = {{out.readHandle(), POLLIN, 0}, {err.readHandle(), POLLIN, 0}};
    std::string* texts[2] = {&outText, &errText};
    int open = 2;
    char buffer[4096];
    while (open > 0) {
        // There is no time limit: the call blocks until a pipe has data or is closed by its
        // writers.
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            ssize_t const n = ::read(fds[i].fd, buffer, sizeof buffer);
            // Zero bytes means end of file. An interrupted read leaves the pipe in the set for the
            // next round.
            if (n > 0) {
                texts[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                // poll skips negative descriptors, so the other pipe can be read on alone until
                // `open` falls from 1 to 0.
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

bool waitForSubroutines(Subroutines const& subroutines)
{
    bool result = true;
    for (auto const& entry : subroutines) {
        Poco::ProcessHandle const& handle = std::get<0>(entry.second);
        if (!Poco::Process::isRunning(handle)) {
            continue;
        }
        std::string outText;
        std::string errText;
        drainPipes(*std::get<2>(entry.second), *std::get<3>(entry.second), outText, errText);
        if (handle.wait() != 0) {
            std::cout << handle.id() << std::endl;
            std::cout << outText << std::flush;
            std::cerr << errText << std::flush;
            // The loop goes on after a failure, so that the remaining children are awaited too.
            result = false;
        }
    }
    return result;
}

bool terminateSubroutines(Subroutines const& subroutines)
{
    for (auto const& entry : subroutines) {
        Poco::ProcessHandle handle = std::get<0>(entry.second);
        if (Poco::Process::isRunning(handle)) {
            Poco::Process::kill(handle);
        }
    }
    return waitForSubroutines(subroutines);
}

} // namespace testHelper
} // namespace arvolt
