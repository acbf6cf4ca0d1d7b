#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tgx::sizemend {

// Reads up to count bytes (count > 0) at offset of a scan entry's binary file; answers the bytes read.
using ReadAt = std::function<std::string(std::uint64_t offset, std::uint32_t count)>;

// The unpacked size of a scan entry's chunks: header plus payload, packed payloads counted as unpacked.
// Throws std::runtime_error for a chunk header shorter than 8 bytes, a header length of 0, a chunk whose
// stated lengths run past the end of the file and a packed payload whose last code runs past its end.
std::uint64_t unpackedScanSize(std::uint64_t entrySize, ReadAt const& read);

} // namespace tgx::sizemend
