/*
 * Stores a raw image of 16-bit little-endian words as a four-component 12-bit JPEG and restores
 * it. Each block of 2 by 2 raw words becomes one JPEG pixel, and encode() and decode() must agree
 * on which word goes into which component. sampleOf() and putWord() convert between 10-bit words
 * and 12-bit samples. Errors and damage warnings from libjpeg jump back to the setjmp() of the
 * running call, which frees the libjpeg object and answers false.
 */
#include "RawJpeg.h"

#include "tavutil/Assertion.h"

#include <jerror.h>

#include <csetjmp>
#include <stdexcept>

static_assert(BITS_IN_JSAMPLE == 12, "rawpress needs a libjpeg built with 12-bit samples");

namespace tgx::rawpress {

namespace {

// Only the 10 bits of a raw word: more would index libjpeg's 12-bit tables out of range.
constexpr std::uint16_t c_rawMask = 0x3FF;

// libjpeg ends a failed call here instead of ending the process.
struct ErrorManager
{
    // Has to stay the first member: libjpeg knows just this part, and the handlers cast its
    // address back to ErrorManager.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    // The emit_message of libjpeg itself, for whatever failOnDamage() lets pass.
    void (*defaultEmit)(j_common_ptr, int);
};

// The message goes out before the jump, while info is still intact. Returning is no option, since
// libjpeg does not expect error_exit to come back.
extern "C" void jumpOnError(j_common_ptr info)
{
    (*info->err->output_message)(info);
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// The two warnings that tell of an unknown revision or transform, not of damaged data.
bool isDamageWarning(int code)
{
    return code != JWRN_ADOBE_XFORM && code != JWRN_JFIF_MAJOR;
}

// libjpeg goes on after damaged data with made-up samples; such a warning fails the call instead.
extern "C" void failOnDamage(j_common_ptr info, int level)
{
    // Warnings have level -1 and trace messages 0 or more. A file that is cut short is reported as
    // a warning too, so it fails here.
    if (level < 0 && isDamageWarning(info->err->msg_code)) {
        jumpOnError(info);
    }
    (*reinterpret_cast<ErrorManager*>(info->err)->defaultEmit)(info, level);
}

extern "C" void noMessage(j_common_ptr) {}

void install(ErrorManager& errors, j_common_ptr info)
{
    info->err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jumpOnError;
    // Must be saved before the next line replaces it, or failOnDamage() would call itself without
    // end.
    errors.defaultEmit = errors.manager.emit_message;
    errors.manager.emit_message = failOnDamage;
}

JSAMPLE sampleOf(const std::uint8_t* raw, unsigned row, unsigned column)
{
    // Rows follow each other without padding, two bytes to a word: row 1, column 3 starts at byte
    // (c_rawWidth + 3) * 2.
    const std::size_t at = (std::size_t(row) * RawJpeg::c_rawWidth + column) * 2;
    const std::uint16_t word = static_cast<std::uint16_t>(raw[at] | (raw[at + 1] << 8));
    // The shift spreads 10 bits over the 12-bit range: 0x3FF becomes 0xFFC.
    return static_cast<JSAMPLE>((word & c_rawMask) << 2);
}

// Reverses sampleOf(): 0xFFC becomes 0x3FF, stored as FF 03. The width is a parameter because a
// decoded image may be smaller than the camera's.
void putWord(std::vector<std::uint8_t>& raw, unsigned rawWidth, unsigned row, unsigned column, JSAMPLE sample)
{
    const std::size_t at = (std::size_t(row) * rawWidth + column) * 2;
    const std::uint16_t word = static_cast<std::uint16_t>(static_cast<std::uint16_t>(sample) >> 2);
    raw[at] = static_cast<std::uint8_t>(word & 0xFF);
    raw[at + 1] = static_cast<std::uint8_t>(word >> 8);
}

} // namespace

bool RawJpeg::encode(const std::uint8_t* raw, std::FILE* out, int quality, J_COLOR_SPACE space)
{
    // Created before setjmp(), so that a jump does not skip its destructor.
    std::vector<JSAMPLE> line(std::size_t(c_jpegWidth) * c_components);
    // Zeroed, so that destroying it is valid even when jpeg_create_compress() fails.
    jpeg_compress_struct info{};
    ErrorManager errors{};
    // Creating the libjpeg object can already fail, so the handlers and the jump target must be
    // ready before it.
    install(errors, reinterpret_cast<j_common_ptr>(&info));
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, out);
    info.image_width = c_jpegWidth;
    info.image_height = c_jpegHeight;
    info.input_components = c_components;
    info.in_color_space = JCS_CMYK;
    // Reads in_color_space, which therefore has to be set by now, and overwrites the other
    // settings, so the choices below must follow it.
    jpeg_set_defaults(&info);
    // The standard Huffman tables are made for 8-bit samples; this computes tables from the image
    // instead.
    info.optimize_coding = TRUE;
    info.arith_code = FALSE;
    jpeg_set_colorspace(&info, space);
    // Quality 75 scales to 50, so the tables are used at 200 percent. TRUE limits their entries to
    // 255.
    jpeg_set_linear_quality(&info, 4 * jpeg_quality_scaling(quality), TRUE);
    jpeg_start_compress(&info, TRUE);
    JSAMPROW rows[1] = {line.data()};
    for (unsigned y = 0; y < c_jpegHeight; ++y) {
        for (unsigned x = 0; x < c_jpegWidth; ++x) {
            JSAMPLE* pixel = &line[std::size_t(x) * c_components];
            // For x = y = 0 the components are the raw words at row and column (1,1), (0,1), (0,0)
            // and (1,0).
            pixel[0] = sampleOf(raw, 2 * y + 1, 2 * x + 1);
            pixel[1] = sampleOf(raw, 2 * y, 2 * x + 1);
            pixel[2] = sampleOf(raw, 2 * y, 2 * x);
            pixel[3] = sampleOf(raw, 2 * y + 1, 2 * x);
        }
        jpeg_write_scanlines(&info, rows, 1);
    }
    // Writes out what is left, so a failed write can still lead to the false answer here.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

// The results count only after a true answer: a failure while reading lines leaves the sizes set
// and raw partly filled. A null log also silences the messages of libjpeg.
bool RawJpeg::decode(std::FILE* in, std::vector<std::uint8_t>& raw, unsigned& rawWidth, unsigned& rawHeight,
                     std::FILE* log)
{
    std::vector<JSAMPLE> line(std::size_t(c_jpegWidth) * c_components);
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    install(errors, reinterpret_cast<j_common_ptr>(&info));
    if (log == nullptr) {
        errors.manager.output_message = noMessage;
    }
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, in);
    jpeg_read_header(&info, TRUE);
    if (log != nullptr) {
        std::fprintf(log, "read header: img siz %dx%d\n", static_cast<int>(info.image_width),
                     static_cast<int>(info.image_height));
    }
    // The raw image may not grow beyond the camera's: nothing larger is allocated.
    if (info.image_width > c_jpegWidth || info.image_height > c_jpegHeight ||
        info.num_components != c_components) {
        if (log != nullptr) {
            std::fprintf(log, "unexpected image size %dx%d\n", static_cast<int>(info.image_width),
                         static_cast<int>(info.image_height));
        }
        // No jump happens on this path, so the object has to be freed by hand.
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_start_decompress(&info);
    if (log != nullptr) {
        std::fprintf(log, "out_color_components %d out_color_space %d\n", info.out_color_components,
                     static_cast<int>(info.out_color_space));
    }
    // The output sizes are set by jpeg_start_decompress(), so they are checked again before lines
    // are written into a buffer of c_jpegWidth pixels.
    if (info.out_color_components != c_components || info.output_width > c_jpegWidth ||
        info.output_height > c_jpegHeight) {
        if (log != nullptr) {
            std::fprintf(log, "unexpected number of components\n");
        }
        jpeg_destroy_decompress(&info);
        return false;
    }
    rawWidth = 2 * info.output_width;
    rawHeight = 2 * info.output_height;
    // Two bytes per word: a JPEG of 4 by 2 pixels gives 8 by 4 words, or 64 bytes.
    raw.assign(std::size_t(rawWidth) * rawHeight * 2, 0);
    JSAMPROW rows[1] = {line.data()};
    while (info.output_scanline < info.output_height) {
        // Taken before the read, which moves output_scanline on to the next line.
        const unsigned y = info.output_scanline;
        const JDIMENSION nread = jpeg_read_scanlines(&info, rows, 1);
        if (nread != 1) {
            jpeg_destroy_decompress(&info);
            throw std::logic_error(assertion::shortText("nread == 1", "src/app/rawpress/rawpress", 206));
        }
        for (unsigned x = 0; x < info.output_width; ++x) {
            const JSAMPLE* pixel = &line[std::size_t(x) * c_components];
            putWord(raw, rawWidth, 2 * y + 1, 2 * x + 1, pixel[0]);
            putWord(raw, rawWidth, 2 * y, 2 * x + 1, pixel[1]);
            putWord(raw, rawWidth, 2 * y, 2 * x, pixel[2]);
            putWord(raw, rawWidth, 2 * y + 1, 2 * x, pixel[3]);
        }
    }
    // The whole image is read; what follows it in the file does not matter.
    jpeg_destroy_decompress(&info);
    return true;
}

} // namespace tgx::rawpress
