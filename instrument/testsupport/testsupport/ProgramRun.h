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

// Runs a program (its path first) as a child process with its standard output and error captured and
// waits for it; the code is its exit code, -1 when it could not start or ended by a signal.
ProgramOutput runProgram(std::vector<std::string> arguments);

} // namespace testsupport
