/*
 * Walks the chunks of a scan file from header to header and adds up the size they would have
 * unpacked. The bytes come through the caller's read function, a header at a time and a payload
 * only when it is packed. Two counts run side by side: offset follows the stored lengths and size
 * follows the unpacked ones, so they drift apart after a packed chunk. Any header that fails a
 * check ends the walk with an exception, and no partial size is returned.
 */
#include "sizemend/ScanSize.h"

#include "edm/NimbraCodec.h"
#include "tavutil/Assertion.h"

#include <stdexcept>
#include <vector>

namespace tgx::sizemend {

namespace {

constexpr const char* kSource = "src/app/sizemend/ScanSize";
constexpr unsigned kHeaderBytes = 8;
constexpr std::int8_t kPackedChunk = 9;

void require(bool condition, const char* expression, const char* message, int line)
{
    if (!condition) {
        throw std::runtime_error(assertion::text(expression, message, kSource, line));
    }
}

} // namespace

std::uint64_t unpackedScanSize(std::uint64_t entrySize, ReadAt const& read)
{
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    while (offset < entrySize) {
        const std::string header = read(offset, kHeaderBytes);
        require(header.size() == kHeaderBytes, "header.size() == 8", "chunk header shorter than 8 bytes", 33);
        const auto type = static_cast<std::int8_t>(header[0]);
        const auto headerLength = static_cast<std::uint8_t>(header[1]);
        // A header length of 0 would never move on to the next chunk.
        require(headerLength != 0, "headerLength != 0", "chunk header length of 0", 37);
        std::uint32_t payloadLength = 0;
        // The length is little-endian in bytes 4 to 7, so the loop starts at the highest: 10 01 00
        // 00 gives 0x110 = 272.
        for (int i = 7; i >= 4; --i) {
            payloadLength = (payloadLength << 8) | static_cast<std::uint8_t>(header[i]);
        }
        // A stated length beyond the file is a damaged header: counting it would make up a size.
        require(offset + headerLength + payloadLength <= entrySize,
                "offset + headerLength + payloadLength <= entrySize", "chunk runs past the end of the file",
                47);
        offset += headerLength;
        if (type == kPackedChunk) {
            std::vector<EDM::ChunkDataNimbraPacked> packed;
            // ReadAt asks for a count above zero, so an empty payload is not read.
            if (payloadLength != 0) {
                const std::string payload = read(offset, payloadLength);
                packed.assign(payload.begin(), payload.end());
            }
            // The shortest code takes two bytes and gives a six-byte record, so the payload grows
            // at most threefold. For 100 packed bytes that makes room for 51 records.
            std::vector<EDM::ChunkDataNimbra> unpacked(packed.size() * 3 / sizeof(EDM::ChunkDataNimbra) + 1);
            size += EDM::Decompress(packed.data(), static_cast<unsigned>(packed.size()), unpacked.data()) +
                    headerLength;
        } else {
            size += std::uint64_t(headerLength) + payloadLength;
        }
        offset += payloadLength;
    }
    return size;
}

} // namespace tgx::sizemend
