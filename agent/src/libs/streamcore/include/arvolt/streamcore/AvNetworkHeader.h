#pragma once

#include <cstddef>

namespace arvolt {

// The sender header in front of a payload: the sender's UUID in RFC 4122 byte order, then the
// four bytes of the sample type's hash.
struct AvNetworkHeader
{
    static constexpr std::size_t uuidSize = 16;
    static constexpr std::size_t hashSize = 4;
    static constexpr std::size_t size = uuidSize + hashSize;
};

} // namespace arvolt
