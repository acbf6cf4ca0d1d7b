#include "edm/NimbraCodec.h"
#include "sizemend/ScanSize.h"
#include "testsupport/NimbraRecords.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

// The same bytes three ways: as a packed payload (unpacking stays inside input and output, a code past
// the end throws), as a scan entry's file walked chunk by chunk (reads stay inside the file, the walk
// ends), and as records packed and unpacked (every record comes back within the lossy rules).
namespace {

using tgx::EDM::ChunkDataNimbra;

void unpackPayload(const std::uint8_t* data, std::size_t size)
{
    // Exactly the bound the codec promises: six bytes per code, codes of two bytes at least.
    std::vector<std::uint8_t> out(size * 3);
    try {
        const std::size_t written = tgx::EDM::Decompress(data, static_cast<unsigned>(size),
                                                         reinterpret_cast<ChunkDataNimbra*>(out.data()));
        if (written > out.size() || written % 6 != 0) {
            std::abort();
        }
    } catch (const std::runtime_error&) {
    }
}

void walkChunks(const std::uint8_t* data, std::size_t size)
{
    const std::string file(reinterpret_cast<const char*>(data), size);
    std::size_t reads = 0;
    auto read = [&file, &reads](std::uint64_t offset, std::uint32_t count) {
        // Every step moves on by at least one byte, so there are never more reads than bytes, twice.
        if (count == 0 || ++reads > 2 * file.size() + 2) {
            std::abort();
        }
        if (offset >= file.size()) {
            throw std::invalid_argument("offset past the end of the file");
        }
        return file.substr(offset, count);
    };
    try {
        tgx::sizemend::unpackedScanSize(file.size(), read);
    } catch (const std::exception&) {
    }
}

void packAndUnpack(const std::uint8_t* data, std::size_t size)
{
    const std::size_t n = size / sizeof(ChunkDataNimbra);
    std::vector<ChunkDataNimbra> records(n);
    if (n != 0) {
        std::memcpy(records.data(), data, n * sizeof(ChunkDataNimbra));
    }
    std::vector<std::uint8_t> packed(n * sizeof(ChunkDataNimbra));
    const std::size_t packedSize =
        tgx::EDM::Compress(records.data(), static_cast<unsigned>(size), packed.data());
    if (packedSize > packed.size()) {
        std::abort();
    }
    std::vector<ChunkDataNimbra> back(packedSize / 2 + 1);
    const std::size_t unpacked =
        tgx::EDM::Decompress(packed.data(), static_cast<unsigned>(packedSize), back.data());
    if (unpacked != n * sizeof(ChunkDataNimbra)) {
        std::abort();
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (back[i] != testsupport::afterPacking(records[i])) {
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    unpackPayload(data, size);
    walkChunks(data, size);
    packAndUnpack(data, size);
    return 0;
}
