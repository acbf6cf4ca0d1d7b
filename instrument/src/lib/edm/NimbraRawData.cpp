/*
 * Gathers a header of 13 eight-byte items across as many calls as it takes, each call taking what
 * is still missing and answering how much it took, and decodes it when the last byte arrives.
 * Until clear() a full header takes nothing more and answers 0.
 */
#include "edm/NimbraRawData.h"

#include <algorithm>
#include <cstring>

namespace tgx {

std::uint32_t NimbraRawData::wordA(unsigned int item) const
{
    std::uint32_t word;
    std::memcpy(&word, m_header + 8 * item, 4);
    return word;
}

std::uint32_t NimbraRawData::wordB(unsigned int item) const
{
    std::uint32_t word;
    std::memcpy(&word, m_header + 8 * item + 4, 4);
    return word;
}

unsigned int NimbraRawData::initFromDmaBuffer(void const* data, unsigned int len)
{
    if (m_collected == c_headerSize) {
        return 0;
    }
    const unsigned int n = std::min(c_headerSize - m_collected, len);
    std::memcpy(m_header + m_collected, data, n);
    m_collected += n;
    if (m_collected == c_headerSize) {
        m_chunk.frontEnd = static_cast<std::uint8_t>((wordA(0) >> 2) & 1);
        for (unsigned int j = 0; j < 9; ++j) {
            m_chunk.samples[j] = static_cast<std::uint16_t>(wordB(j) & 0xFFF);
        }
        m_chunk.index = static_cast<std::uint8_t>(wordB(9) & 0xFF);
        // Three 12-bit parts, highest first, make 36 bits: 1, 2 and 3 give 0x1002003. The record
        // below keeps just the low 32.
        m_timeStamp = (static_cast<std::uint64_t>(wordB(10) & 0xFFF) << 24) |
                      (static_cast<std::uint64_t>(wordB(11) & 0xFFF) << 12) | (wordB(12) & 0xFFF);
        m_chunk.timeStamp = static_cast<std::uint32_t>(m_timeStamp);
    } else if (m_collected >= 4) {
        m_chunk.frontEnd = static_cast<std::uint8_t>((wordA(0) >> 2) & 1);
    }
    return n;
}

void NimbraRawData::clear()
{
    m_collected = 0;
    m_chunk = ChunkData{};
    m_timeStamp = 0;
}

} // namespace tgx
