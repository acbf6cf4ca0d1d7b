#pragma once

#include "edm/ChunkDataNimbra.h"

#include <cstddef>

namespace tgx::EDM {

// The packed front-end record code: a lossy delta code of 2 to 6 bytes per record. Intensities keep their
// top 8 bits (4095 stays 4095), absolute times their low 44 bits; everything else comes back as it was.
// Both work in one pass on the caller's buffers, starting from zero state on every call.

// Packs the first bytes/6 records into out (at most 6 bytes per record) and answers the bytes written.
std::size_t Compress(ChunkDataNimbra const* in, unsigned bytes, ChunkDataNimbraPacked* out);

// Unpacks the codes of bytes bytes into out (6 bytes per code, so at most 3 * bytes) and answers the bytes
// written. Throws std::runtime_error when the last code runs past the end of the input.
std::size_t Decompress(ChunkDataNimbraPacked const* in, unsigned bytes, ChunkDataNimbra* out);

} // namespace tgx::EDM
