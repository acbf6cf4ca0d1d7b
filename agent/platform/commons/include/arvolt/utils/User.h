#pragma once

#include <string>

namespace arvolt {
namespace utils {

// Login name of the effective user, else $USER, else "user". Never throws.
std::string GetUser();

} // namespace utils
} // namespace arvolt
