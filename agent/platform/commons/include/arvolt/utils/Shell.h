#pragma once

#include <string>

namespace arvolt {
namespace utils {

// Runs "/bin/sh -c command" and appends its standard output to `output` and its standard error to
// `error`, reading both at once so that a chatty command cannot stall on a full pipe. A non-empty
// `extra` is written to the command's standard input, which is "/dev/null" otherwise. Returns the
// exit status, or 128 plus the signal number when the shell was killed. Throws BaseException
// "Could not start shell: <reason>" when no shell can be started.
int callShell(std::string const& command, std::string const& extra, std::string& output, std::string& error);

} // namespace utils
} // namespace arvolt
