#pragma once

#include <string>

namespace arvolt {

// `name` taken relative to the directory of the running program; an absolute name is returned as
// it is. Throws Poco::SystemException when the program's path cannot be read.
std::string relativeToExe(std::string const& name);

} // namespace arvolt
