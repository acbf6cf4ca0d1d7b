#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// How a child that ran a test body ended.
struct ChildOutcome
{
    // False when the child could not be set up; skipReason says why (the body did not run).
    bool ran = false;
    std::string skipReason;
    // What the body answered: empty when all its checks held, else the first failure.
    std::string failure;
    bool exited = false;
    int exitCode = -1;
    // The signal that ended the child, 0 when it exited.
    int signal = 0;
};

// Who judges how the child ended. Reported: the child must send the body's answer and then exit with
// 0; a child that ends without its answer (a crash, an _exit, a sanitizer's report) or with another
// code after it (a sanitizer's report at the exit) fails with a text that says how it ended. Own: the
// body ends the process itself (a signal, _exit, exec) and the caller reads exited, exitCode and signal.
enum class ChildEnding { Reported, Own };

// Runs the body in a forked child and answers how it ended. The body answers an empty text when its
// checks held.
ChildOutcome runInChild(const std::function<std::string()>& body, ChildEnding ending = ChildEnding::Reported);

// As runInChild, in a private mount namespace in which each pair's source is bound over its target
// first (a file over a file, a folder over a folder), so that fixed paths of the code under test reach
// the test's own files and never the host's. A target missing directly below "/" is made in a private
// root for the child (a tmpfs holding the host root's entries, bound), so nothing is made on the host.
// Where the namespace or a bind is refused, the body does not run and skipReason tells why.
ChildOutcome runInPrivateMountNamespace(const std::vector<std::pair<std::string, std::string>>& binds,
                                        const std::function<std::string()>& body,
                                        ChildEnding ending = ChildEnding::Reported);

// As runInPrivateMountNamespace, in a network namespace of its own as well, in which only the loopback
// interface exists, up: fixed ports on 127.0.0.1 are then the test's own.
ChildOutcome
runInPrivateMountAndNetworkNamespace(const std::vector<std::pair<std::string, std::string>>& binds,
                                     const std::function<std::string()>& body,
                                     ChildEnding ending = ChildEnding::Reported);

// In a child: runs the program (its path first in the arguments) with its standard output written to
// outPath and its standard error to errPath (the same file when they are equal). Returns only when the
// program could not be run, with the reason.
std::string execWithOutput(std::vector<std::string> arguments, const std::string& outPath,
                           const std::string& errPath);

} // namespace testsupport
