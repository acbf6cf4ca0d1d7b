#pragma once

#include <arvolt/streamcore/Sample.h>

#include <cstdint>
#include <string>

namespace arvolt {
namespace core {
namespace streamcore {

// Appends the text ToString gives for one element, without a string of its own per element.
void appendElementText(std::string& out, Sample const& sample, std::uint16_t entry, unsigned element);

} // namespace streamcore
} // namespace core
} // namespace arvolt
