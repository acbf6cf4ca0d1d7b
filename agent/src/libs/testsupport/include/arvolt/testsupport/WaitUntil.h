#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace arvolt {
namespace testsupport {

// How long a test waits for a state it expects before it gives up and fails; generous for slow
// sanitizer builds on a loaded machine, never reached when the code works.
constexpr std::chrono::milliseconds defaultDeadline{30000};

// Asks the condition until it holds (true) or the deadline passes (false).
bool waitUntil(std::function<bool()> const& condition, std::chrono::milliseconds deadline = defaultDeadline);

// Runs `first` on a thread of its own, then, once `ready` holds, `second` on another, and joins both.
// Two threads that have not both ended by the deadline wait on each other for ever (a deadlock) and
// cannot be joined: the program then ends, printing `what`.
void runBothOrAbort(std::function<void()> const& first, std::function<bool()> const& ready,
                    std::function<void()> const& second, std::string const& what);

} // namespace testsupport
} // namespace arvolt
