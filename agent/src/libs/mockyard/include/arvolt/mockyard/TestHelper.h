#pragma once

#include <string>

namespace arvolt {
namespace testHelper {

// The path of "Resources/<name>" in the directory of the running executable; nothing is checked.
std::string getResourcePath(std::string const& name);

} // namespace testHelper
} // namespace arvolt
