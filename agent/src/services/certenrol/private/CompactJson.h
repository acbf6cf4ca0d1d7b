#pragma once

#include <string>

namespace arvolt {

// The JSON text, without white space, of an object with one string member.
std::string compactJsonObject(std::string const& member, std::string const& value);

} // namespace arvolt
