#pragma once

#include <string>
#include <vector>

namespace testsupport {

// What a program's entry answered and printed.
struct ProgramOutput
{
    int code = -1;
    std::string out;
    std::string err;
};

// Calls a program's entry in this process with the arguments (the program name first), its standard
// output and error captured.
ProgramOutput runProgramMain(int (*entry)(int, char**), std::vector<std::string> arguments);

// Runs a shell command line as a child; the code is its exit status (-1 when it did not exit), out its
// standard output (standard error stays the test's).
ProgramOutput runCommand(const std::string& commandLine);

} // namespace testsupport
