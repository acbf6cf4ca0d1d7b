#include "RawJpeg.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

// Any bytes as a JPEG to the decoder: it decodes or refuses, and the raw image it fills never grows
// beyond the camera's.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    std::FILE* in = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (in == nullptr) {
        return 0;
    }
    std::vector<std::uint8_t> raw;
    unsigned width = 0;
    unsigned height = 0;
    try {
        tgx::rawpress::RawJpeg::decode(in, raw, width, height, nullptr);
    } catch (const std::exception&) {
    }
    std::fclose(in);
    if (raw.size() > tgx::rawpress::RawJpeg::c_rawBytes ||
        raw.capacity() > tgx::rawpress::RawJpeg::c_rawBytes ||
        std::size_t(width) * height * 2 > tgx::rawpress::RawJpeg::c_rawBytes) {
        std::abort();
    }
    return 0;
}
