#pragma once

#include <cstdint>

namespace tgx {

// One raw front-end chunk: the 104-byte header collected from the capture stream (it may straddle two
// pieces) and decoded into the 24-byte raw record. Owned by the data producer; no lock.
class NimbraRawData
{
public:
    static constexpr unsigned int c_headerSize = 104;
    static constexpr unsigned int c_recordSize = 24;

#pragma pack(push, 1)
    struct ChunkData
    {
        std::uint16_t samples[9];
        std::uint32_t timeStamp;
        std::uint8_t index;
        std::uint8_t frontEnd;
    };
#pragma pack(pop)
    static_assert(sizeof(ChunkData) == c_recordSize);

    NimbraRawData() = default;

    unsigned int initFromDmaBuffer(void const* data, unsigned int len);
    bool isInit() const
    {
        return m_collected == c_headerSize;
    }
    ChunkData const* getChunkData() const
    {
        return &m_chunk;
    }
    std::uint8_t const* getInitBuffer() const
    {
        return m_header;
    }
    std::uint64_t getTimeStamp() const
    {
        return m_timeStamp;
    }
    void clear();

private:
    std::uint32_t wordA(unsigned int item) const;
    std::uint32_t wordB(unsigned int item) const;

    ChunkData m_chunk{};
    std::uint8_t m_header[c_headerSize] = {};
    std::uint32_t m_collected = 0;
    std::uint64_t m_timeStamp = 0;
};

} // namespace tgx
