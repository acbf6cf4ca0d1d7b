#pragma once

#include <string>

namespace arvolt {

// The URI without its user information ("user:password@"), for log lines, error texts and status. The
// user information ends at the last '@', since a password may hold '/', '?', '#' and '@'.
std::string withoutUserInfo(std::string const& uri);

} // namespace arvolt
