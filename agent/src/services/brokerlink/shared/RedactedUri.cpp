#include "RedactedUri.h"

namespace arvolt {

std::string withoutUserInfo(std::string const& uri)
{
    std::size_t const scheme = uri.find("://");
    std::size_t const start = scheme == std::string::npos ? 0 : scheme + 3;
    // A password may hold '/', '?' or '#', so none of them ends the user information: it ends at the
    // last '@' of the text.
    std::size_t const at = uri.rfind('@');
    if (at == std::string::npos || at < start) {
        return uri;
    }
    return uri.substr(0, start) + uri.substr(at + 1);
}

} // namespace arvolt
