#pragma once

#include <Poco/Pipe.h>
#include <Poco/Process.h>

#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace arvolt {
namespace testHelper {

// Copies of the test program, each running the tests of one GoogleTest filter: filter -> process
// and the pipes of its standard input, output and error.
using Subroutines =
    std::unordered_map<std::string, std::tuple<Poco::ProcessHandle, std::shared_ptr<Poco::Pipe>,
                                               std::shared_ptr<Poco::Pipe>, std::shared_ptr<Poco::Pipe>>>;

// Starts `program` once per filter, with disabled tests enabled, colours on and that filter. A
// filter given twice keeps its first process. The launcher's exception leaves the call.
Subroutines runSubroutines(std::string const& program, std::vector<std::string> const& filters);

// Waits for every subroutine still running, reading its output meanwhile so a chatty one cannot
// stall; for each that ended with a code other than 0 its process id and output are shown. True
// when none failed. Each exit code is collected by the first wait that finds it.
bool waitForSubroutines(Subroutines const& subroutines);

// Kills the subroutines still running, then waits as above.
bool terminateSubroutines(Subroutines const& subroutines);

// Reads a child's standard output and error until it closed both, so that a chatty child cannot
// stall on a full pipe.
void drainPipes(Poco::Pipe& out, Poco::Pipe& err, std::string& outText, std::string& errText);

} // namespace testHelper
} // namespace arvolt
