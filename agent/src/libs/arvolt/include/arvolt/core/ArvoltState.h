#pragma once

#include <cstdint>

namespace arvolt {
namespace core {

// Whether the agent is running; no other value is ever set.
enum class ArvoltState : std::int32_t {
    NotRunning = 0,
    Running = 1,
};

} // namespace core
} // namespace arvolt
