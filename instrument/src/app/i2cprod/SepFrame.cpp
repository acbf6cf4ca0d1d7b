/*
 * Builds command frames and their checksum with a table of 256 values computed once at program
 * start. The header grows by one byte for ids above 0xFFFF, and both the payload limit and the
 * frame layout follow from that size.
 */
#include "i2cprod/SepFrame.h"

#include <array>

namespace tgx::i2cprod {

namespace {

// Each entry is the CRC of one byte from a start value of 0, made by eight single-bit steps; entry
// 1 becomes 0xC0C1.
std::array<std::uint16_t, 256> makeTable()
{
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < table.size(); ++i) {
        std::uint16_t value = static_cast<std::uint16_t>(i);
        for (int bit = 0; bit < 8; ++bit) {
            value = (value & 1) ? static_cast<std::uint16_t>((value >> 1) ^ 0xA001) : (value >> 1);
        }
        table[i] = value;
    }
    return table;
}

const std::array<std::uint16_t, 256> c_table = makeTable();

} // namespace

std::size_t SepFrame::headerSize(std::uint32_t id)
{
    return id > 0xFFFF ? 9 : 8;
}

std::size_t SepFrame::maxPayload(std::uint32_t id)
{
    return c_bufferSize - headerSize(id);
}

// The result can be passed in again as crc, so separate pieces of data can be chained.
std::uint16_t SepFrame::crc16(std::uint16_t crc, const std::uint8_t* data, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        crc = static_cast<std::uint16_t>((crc >> 8) ^ c_table[(crc ^ data[i]) & 0xFF]);
    }
    return crc;
}

std::vector<std::uint8_t> SepFrame::build(std::uint32_t id, const std::vector<std::uint8_t>& payload)
{
    std::vector<std::uint8_t> frame(headerSize(id));
    frame.insert(frame.end(), payload.begin(), payload.end());
    const std::size_t length = frame.size();
    frame[0] = 0xD3;
    // The length counts the header too: two payload bytes with a short id give 10.
    frame[3] = static_cast<std::uint8_t>(length & 0xFF);
    frame[4] = static_cast<std::uint8_t>(length >> 8);
    frame[5] = 0;
    frame[6] = static_cast<std::uint8_t>(id & 0xFF);
    frame[7] = static_cast<std::uint8_t>((id >> 8) & 0xFF);
    if (id > 0xFFFF) {
        frame[8] = static_cast<std::uint8_t>((id >> 16) & 0xFF);
    }
    // The CRC covers byte 0 and everything from byte 3 on, leaving out its own two bytes. It must
    // come last, as it includes the length and the id.
    std::uint16_t crc = crc16(0, frame.data(), 1);
    crc = crc16(crc, frame.data() + 3, length - 3);
    frame[1] = static_cast<std::uint8_t>(crc & 0xFF);
    frame[2] = static_cast<std::uint8_t>(crc >> 8);
    return frame;
}

} // namespace tgx::i2cprod
