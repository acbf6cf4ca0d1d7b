#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tgx::i2cprod {

// The binary SEP command frame as i2cprod writes it: 0xD3, CRC-16/ARC (low byte first), the frame
// length, flags 0, the id's low 16 bits, its bits 16-23 when the id exceeds 0xFFFF, then the payload.
class SepFrame
{
public:
    static constexpr std::size_t c_bufferSize = 256;

    // The largest payload that fits the frame buffer with this id.
    static std::size_t maxPayload(std::uint32_t id);
    static std::size_t headerSize(std::uint32_t id);
    // The whole frame; the payload must fit (maxPayload).
    static std::vector<std::uint8_t> build(std::uint32_t id, const std::vector<std::uint8_t>& payload);
    // CRC-16/ARC: reflected 0xA001, initial value 0, no final XOR.
    static std::uint16_t crc16(std::uint16_t crc, const std::uint8_t* data, std::size_t length);
};

} // namespace tgx::i2cprod
