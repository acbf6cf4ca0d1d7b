#pragma once

#include "Mal/Mal_Uti/MAL_UTI_RingBuffer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#define FUZZ_CHECK(condition)                                                                                \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);               \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (0)

namespace zodudiv_fuzz {

using Bytes = std::vector<unsigned char>;

// A ring buffer over heap storage of exactly its capacity, so that any overrun is caught.
struct HeapRing
{
    explicit HeapRing(unsigned int capacity)
        : storage(new unsigned char[capacity]), ring(storage.get(), capacity)
    {
    }
    std::unique_ptr<unsigned char[]> storage;
    MAL::UTI::RingBufferC ring;
};

enum class WriteMode { Whole, ByteByByte, Chunks };

// Moves an empty buffer's indices forward by offset bytes, so that the next message wraps.
inline void shiftTo(MAL::UTI::RingBufferC& ring, unsigned int offset)
{
    if (offset < 3) {
        return;
    }
    const Bytes filler(offset - 2, 0);
    ring.startWriting();
    ring.write(filler.data(), static_cast<unsigned int>(filler.size()));
    ring.endWriting();
    ring.startReading();
    ring.endReading();
}

// Writes payload as one message, whole, a byte at a time or in random chunks.
inline bool writeMessage(MAL::UTI::RingBufferC& ring, const Bytes& payload, WriteMode mode, uint32_t seed)
{
    if (!ring.startWriting()) {
        ring.endWriting();
        return false;
    }
    std::minstd_rand rng(seed); // seeded in one step: a twister's 5 kB state per run costs more
    std::size_t done = 0;
    while (done < payload.size()) {
        std::size_t step = payload.size() - done;
        if (mode == WriteMode::ByteByByte) {
            step = 1;
        } else if (mode == WriteMode::Chunks) {
            step = 1 + rng() % step;
        }
        ring.write(payload.data() + done, static_cast<unsigned int>(step));
        done += step;
    }
    return ring.endWriting();
}

} // namespace zodudiv_fuzz
