#pragma once

#include "Mal/Mal_Uti/MAL_UTI_RingBuffer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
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

// A ring buffer over heap storage of exactly its capacity, so that any overrun is caught. Blocks are
// kept for the process and handed, cleared, to the next ring of their capacity: a fresh block per input
// costs the sanitizer's fill and the kernel's fresh pages, more than most inputs' own work.
class HeapRing
{
public:
    explicit HeapRing(unsigned int capacity)
        : m_uiCapacity(capacity), m_storage(take(capacity)), ring(m_storage.get(), capacity)
    {
    }
    ~HeapRing() { spare(m_uiCapacity).push_back(std::move(m_storage)); }
    HeapRing(const HeapRing&) = delete;
    HeapRing& operator=(const HeapRing&) = delete;

private:
    using Block = std::unique_ptr<unsigned char[]>;
    static std::vector<Block>& spare(unsigned int capacity)
    {
        static std::map<unsigned int, std::vector<Block>> blocks;
        return blocks[capacity];
    }
    static Block take(unsigned int capacity)
    {
        std::vector<Block>& blocks = spare(capacity);
        if (blocks.empty()) {
            return Block(new unsigned char[capacity]());
        }
        Block block = std::move(blocks.back());
        blocks.pop_back();
        std::memset(block.get(), 0, capacity); // an input never sees what the one before left
        return block;
    }

    unsigned int m_uiCapacity;
    Block m_storage;

public:
    MAL::UTI::RingBufferC ring;
};

enum class WriteMode { Whole, ByteByByte, Chunks };

// Moves an empty buffer's indices forward by offset bytes, so that the next message wraps.
inline void shiftTo(MAL::UTI::RingBufferC& ring, unsigned int offset)
{
    if (offset < 3) {
        return;
    }
    static const unsigned char zeros[1024] = {};
    ring.startWriting();
    for (unsigned int left = offset - 2; left > 0;) {
        const unsigned int step = left < sizeof zeros ? left : static_cast<unsigned int>(sizeof zeros);
        ring.write(zeros, step);
        left -= step;
    }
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
