#pragma once

#include <string>
#include <utility>
#include <vector>

namespace arvolt {
namespace utils {

// For each (key, value) pair in list order, replaces every occurrence of key in text by value.
// Each key is scanned once left to right, so a value put in is not scanned again for the same key.
void updatePlaceholders(std::vector<std::pair<std::string, std::string>> const& pairs, std::string& text);

} // namespace utils
} // namespace arvolt
