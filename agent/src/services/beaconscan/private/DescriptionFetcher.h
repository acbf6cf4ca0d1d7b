#pragma once

#include <cstddef>
#include <string>

namespace arvolt {

// The most bytes of a device description that are read; a longer one is refused unread to its end.
constexpr std::size_t maxDescriptionBytes = 256 * 1024;

// The body of a GET of the location, an "http" URI whose host the caller checked, over a session to
// that host and port only. A redirect is never followed: any 3xx throws
// Poco::Net::UnsupportedRedirectException. Another status than 200 throws Poco::Net::HTTPException, a
// body beyond maxDescriptionBytes (declared or read) Poco::Net::MessageException; the session's
// failures pass on.
std::string fetchDescription(std::string const& location);

} // namespace arvolt
