#pragma once

#include "edm/EdmScan.h"

#include <cstring>
#include <vector>

// The scan acquisition with its conversion state open to the tests, and byte streams as the FPGA
// writes them.
struct ScanConverter : tgx::EdmScan
{
    using tgx::EdmScan::EdmScan;

    void prepare(tgx::Edm::DataMode mode, bool testMode = false, bool check = false, bool abortOn = false)
    {
        resetMeasureState(mode);
        m_testMode = testMode;
        setDoConsistencyCheck(check, abortOn);
        m_testCounter[0] = m_testCounter[1] = -1;
        m_rawData.clear();
    }
    std::vector<QueueElement> take()
    {
        std::vector<QueueElement> out;
        while (hasData()) {
            out.push_back(waitForData());
        }
        return out;
    }
    std::size_t queueDepth() const
    {
        std::lock_guard<std::mutex> hold(m_queueMutex);
        return m_dataQueue.size();
    }
    unsigned ringFill() const { return m_scanBuffer.availableData(); }

    using tgx::EdmScan::m_extendedTimeStamp;
    using tgx::EdmScan::m_lastRawTimeStamp;
    using tgx::EdmScan::m_stop;
};

namespace stream {

using Bytes = std::vector<std::uint8_t>;

inline void append(Bytes& bytes, std::uint32_t a, std::uint32_t b)
{
    const std::size_t at = bytes.size();
    bytes.resize(at + 8);
    std::memcpy(&bytes[at], &a, 4);
    std::memcpy(&bytes[at + 4], &b, 4);
}

// A 104-byte header; in mixed form every word B byte-reversed.
inline Bytes header(int frontEnd, std::uint64_t time, std::uint8_t index = 0, bool mixed = false)
{
    Bytes bytes;
    for (unsigned j = 0; j < 13; ++j) {
        std::uint32_t b = (j * 111) & 0xFFF;
        if (j == 9) {
            b = index;
        } else if (j >= 10) {
            b = static_cast<std::uint32_t>((time >> (12 * (12 - j))) & 0xFFF);
        }
        append(bytes, (static_cast<std::uint32_t>(frontEnd) << 2) | (j << 8),
               mixed ? __builtin_bswap32(b) : b);
    }
    return bytes;
}

// Test-pattern items of one front end: word B counts up.
inline Bytes pattern(int frontEnd, std::uint32_t first, unsigned items = 13)
{
    Bytes bytes;
    for (unsigned j = 0; j < items; ++j) {
        append(bytes, static_cast<std::uint32_t>(frontEnd) << 2, (first + j) & 0xFFF);
    }
    return bytes;
}

// A 64-bit item as the FPGA writes it: big-endian.
inline Bytes distance(std::uint64_t value)
{
    Bytes bytes(8);
    const std::uint64_t big = __builtin_bswap64(value);
    std::memcpy(bytes.data(), &big, 8);
    return bytes;
}

inline Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The 48-bit records of a distance chunk.
inline std::vector<std::uint64_t> records(const std::vector<char>& chunk)
{
    std::vector<std::uint64_t> out;
    for (std::size_t at = 0; at + 6 <= chunk.size(); at += 6) {
        std::uint64_t value = 0;
        std::memcpy(&value, &chunk[at], 6);
        out.push_back(value);
    }
    return out;
}

} // namespace stream
