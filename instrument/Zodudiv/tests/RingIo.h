#pragma once

#include "Mal/Mal_Uti/MAL_UTI_RingBuffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace zodudiv_test {

using Bytes = std::vector<unsigned char>;

// Writes the payload as one message.
inline void put(MAL::UTI::RingBufferC& ring, const Bytes& payload)
{
    ASSERT_TRUE(ring.startWriting());
    ASSERT_TRUE(ring.write(payload.data(), static_cast<unsigned int>(payload.size())));
    ASSERT_TRUE(ring.endWriting());
}

// Takes the next message; empty when there is none.
inline Bytes take(MAL::UTI::RingBufferC& ring)
{
    const int length = ring.startReading();
    Bytes out(length > 0 ? length : 0);
    if (length > 0) {
        ring.read(out.data(), length, true);
    }
    ring.endReading();
    return out;
}

} // namespace zodudiv_test
