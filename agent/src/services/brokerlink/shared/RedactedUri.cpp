#include "RedactedUri.h"

#include <algorithm>

namespace arvolt {

std::string withoutUserInfo(std::string const& uri)
{
    std::size_t const scheme = uri.find("://");
    std::size_t const start = scheme == std::string::npos ? 0 : scheme + 3;
    std::size_t const end = std::min(uri.find('/', start), uri.size());
    if (end <= start) {
        return uri;
    }
    std::size_t const at = uri.rfind('@', end - 1);
    if (at == std::string::npos || at < start) {
        return uri;
    }
    return uri.substr(0, start) + uri.substr(at + 1);
}

} // namespace arvolt
