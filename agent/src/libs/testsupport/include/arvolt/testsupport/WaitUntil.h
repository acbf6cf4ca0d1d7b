#pragma once

#include <chrono>
#include <functional>

namespace arvolt {
namespace testsupport {

// How long a test waits for a state it expects before it gives up and fails; generous for slow
// sanitizer builds on a loaded machine, never reached when the code works.
constexpr std::chrono::milliseconds defaultDeadline{30000};

// Asks the condition until it holds (true) or the deadline passes (false).
bool waitUntil(std::function<bool()> const& condition, std::chrono::milliseconds deadline = defaultDeadline);

} // namespace testsupport
} // namespace arvolt
