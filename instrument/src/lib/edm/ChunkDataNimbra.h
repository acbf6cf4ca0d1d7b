#pragma once

#include <cstdint>

namespace tgx::EDM {

// One front-end record: a 48-bit little-endian value in 6 bytes, without padding, so that arrays of
// records are the stored byte stream. Bit 47 set: an absolute-time record (time stamp in the low bits);
// clear: a measurement record.
struct ChunkDataNimbra
{
    static constexpr std::uint64_t AbsTimeFlag = std::uint64_t(1) << 47;
    static constexpr std::uint64_t ValueMask = (std::uint64_t(1) << 48) - 1;
    static constexpr std::uint64_t AbsTimeMask = (std::uint64_t(1) << 44) - 1;

    std::uint8_t bytes[6];

    static ChunkDataNimbra fromValue(std::uint64_t value)
    {
        ChunkDataNimbra record{};
        record.setValue(value);
        return record;
    }

    static ChunkDataNimbra measurement(unsigned relTime, unsigned gain, unsigned frontEnd, unsigned intensity,
                                       unsigned tau, unsigned auxFlag)
    {
        return fromValue((std::uint64_t(relTime) & 0xFFF) | (std::uint64_t(gain & 3) << 12) |
                         (std::uint64_t(frontEnd & 1) << 14) | (std::uint64_t(intensity & 0xFFF) << 15) |
                         (std::uint64_t(tau & 0x7FFFF) << 27) | (std::uint64_t(auxFlag & 1) << 46));
    }

    // The codec keeps bits 0-43 of an absolute time.
    static ChunkDataNimbra absoluteTime(std::uint64_t absTime)
    {
        return fromValue(AbsTimeFlag | (absTime & AbsTimeMask));
    }

    std::uint64_t value() const
    {
        std::uint64_t v = 0;
        for (int i = 5; i >= 0; --i)
            v = (v << 8) | bytes[i];
        return v;
    }

    void setValue(std::uint64_t value)
    {
        for (auto& b : bytes) {
            b = std::uint8_t(value);
            value >>= 8;
        }
    }

    bool isAbsTime() const { return (bytes[5] & 0x80) != 0; }

    unsigned relTime() const { return unsigned(value() & 0xFFF); }
    unsigned gain() const { return unsigned(value() >> 12) & 3; }
    unsigned frontEnd() const { return unsigned(value() >> 14) & 1; }
    unsigned intensity() const { return unsigned(value() >> 15) & 0xFFF; }
    unsigned tau() const { return unsigned(value() >> 27) & 0x7FFFF; }
    unsigned auxFlag() const { return unsigned(value() >> 46) & 1; }
    std::uint64_t absTime() const { return value() & AbsTimeMask; }

    // The two words an absolute-time record is written as: 32-bit low part and 16-bit high part.
    std::uint32_t lowWord() const { return std::uint32_t(value()); }
    std::uint16_t highWord() const { return std::uint16_t(value() >> 32); }

    friend bool operator==(ChunkDataNimbra const& a, ChunkDataNimbra const& b)
    {
        return a.value() == b.value();
    }
    friend bool operator!=(ChunkDataNimbra const& a, ChunkDataNimbra const& b) { return !(a == b); }
};

static_assert(sizeof(ChunkDataNimbra) == 6, "a record is stored as exactly 6 bytes");

// A packed stream is a byte sequence of codes of 2 to 6 bytes each.
using ChunkDataNimbraPacked = std::uint8_t;

} // namespace tgx::EDM
