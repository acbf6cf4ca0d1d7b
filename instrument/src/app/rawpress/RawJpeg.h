#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace tgx::rawpress {

// The camera's raw mosaic (16-bit little-endian words, 10 bits right-aligned) and its four-component
// 12-bit JPEG form, one JPEG pixel per 2 x 2 block.
class RawJpeg
{
public:
    static constexpr unsigned c_rawWidth = 2592;
    static constexpr unsigned c_rawHeight = 1944;
    static constexpr std::size_t c_rawBytes = std::size_t(c_rawWidth) * c_rawHeight * 2;
    static constexpr unsigned c_jpegWidth = c_rawWidth / 2;
    static constexpr unsigned c_jpegHeight = c_rawHeight / 2;
    static constexpr int c_components = 4;

    // Compresses a whole raw image (c_rawBytes) at the quality (1..100); false on a libjpeg failure,
    // whose message went to standard error. A libjpeg warning of damaged data is such a failure.
    static bool encode(const std::uint8_t* raw, std::FILE* out, int quality, J_COLOR_SPACE space);
    // Decompresses a JPEG of at most 1296 x 972 with four components into a raw image of twice its width
    // and height. The steps and refusals are written to the log (standard error in the program; null:
    // quiet, libjpeg's warnings too). False on a refusal or a libjpeg failure, also on a warning of damaged
    // data (a cut or corrupted file).
    static bool decode(std::FILE* in, std::vector<std::uint8_t>& raw, unsigned& rawWidth, unsigned& rawHeight,
                       std::FILE* log);
};

} // namespace tgx::rawpress
