#pragma once

#include <cstddef>

namespace arvolt {

// The longest signing or registration answer read: a chain of a few certificates or a short JSON
// status fits many times over; a longer answer fails the attempt and nothing is stored.
constexpr std::size_t maxEnrolmentAnswerBytes = 1u << 20;

} // namespace arvolt
