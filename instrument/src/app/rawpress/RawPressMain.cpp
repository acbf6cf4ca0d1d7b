/*
 * Converts one file between the camera's raw mosaic and a 12-bit JPEG, in the direction the
 * command line asks for. rawpressMain settles the options first and then hands the two paths to
 * encodeFile or decodeFile, which open the files, call RawJpeg for the conversion and report on
 * standard error. Both write through an Output, which deletes its file unless complete()
 * succeeded, so each early return or exception after the opening also cleans up. The exit code is
 * 0 only when the whole conversion went through.
 */
#include "RawJpeg.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace {

using tgx::rawpress::RawJpeg;
using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

constexpr int c_defaultQuality = 75;

const char* const c_usage =
    "usage:\n    rawpress [-r] [-c ycck|cmyk] [-q 1..100] infile outfile\n\n    Encodes the input file "
    "infile as a "
    "JPEG, and writes the output to the file\n    outfile. The input file has to be a 2592x1944 image, with "
    "10 "
    "bits per\n    sample, saved in 16 bits, right aligned and stored as little endian. The\n    colorspace "
    "of "
    "the output JPEG file is YCCK by default, but can be selected\n    by providing '-c cmyk'.\n\n    When "
    "the "
    "'-r' option is given, the program operates in reverse. The infile\n    has to be JPEG, the output will "
    "be a "
    "raw image in the same format as\n    described above. The colorspace parameter '-c' is ignored when in "
    "'-r'\n    mode.\n\n    The -q option sets the quality factor to use. This is the standard JPEG\n    "
    "quality "
    "factor with a range of [1, 100]. The default is 75.\n";

// A failed fopen gives an empty File, which callers test as false. unique_ptr does not call its
// deleter on a null pointer, so fclose is not reached in that case.
File openFile(const char* path, const char* mode)
{
    return File(std::fopen(path, mode), &std::fclose);
}

// The output of one conversion: removed again unless the conversion completed, so that no half-written
// or made-up image is left under its name.
class Output
{
public:
    explicit Output(const char* path) : m_path(path), m_file(openFile(path, "wb")) {}
    // Closes the stream before removing its name. When the open failed m_file is empty and nothing
    // is removed, so whatever stands at that path stays. The path is borrowed and has to outlive
    // this object, as the argv strings do.
    ~Output()
    {
        if (m_file && !m_complete) {
            m_file.reset();
            std::remove(m_path);
        }
    }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    std::FILE* get() const { return m_file.get(); }
    explicit operator bool() const { return static_cast<bool>(m_file); }
    // Keeps the file when all of it reached the disk.
    bool complete()
    {
        // Writes sit in the stream's buffer until now, so a full disk may show only in this flush.
        // On failure m_complete stays false and the destructor removes the file.
        m_complete = std::fflush(m_file.get()) == 0;
        return m_complete;
    }

private:
    const char* m_path;
    File m_file;
    bool m_complete = false;
};

bool encodeFile(const char* input, const char* output, int quality, J_COLOR_SPACE space)
{
    std::fprintf(stderr, "raw to cmyk: %s -> %s\n", input, output);
    std::fprintf(stderr, "BITS_IN_JSAMPLE %d\n", BITS_IN_JSAMPLE);
    const File in = openFile(input, "rb");
    struct stat status
    {
    };
    if (!in || fstat(fileno(in.get()), &status) != 0) {
        std::fprintf(stderr, "failed to open input file\n");
        return false;
    }
    if (status.st_size != static_cast<off_t>(RawJpeg::c_rawBytes)) {
        std::fprintf(stderr, "input file is %d bytes, want %d\n", static_cast<int>(status.st_size),
                     static_cast<int>(RawJpeg::c_rawBytes));
        return false;
    }
    std::vector<std::uint8_t> raw(RawJpeg::c_rawBytes);
    if (std::fread(raw.data(), 1, raw.size(), in.get()) != raw.size()) {
        std::fprintf(stderr, "i/o error reading file\n");
        return false;
    }
    const auto start = std::chrono::steady_clock::now();
    // Opening with "wb" empties an existing file, so this waits until the input has been read in
    // full. An input of the wrong size leaves an older output untouched.
    Output out(output);
    if (!out) {
        std::fprintf(stderr, "failed to open output file\n");
        std::perror("open");
        return false;
    }
    // complete() runs only after a successful encode. A failed one leaves the output marked
    // incomplete, and it is removed on return.
    if (!RawJpeg::encode(raw.data(), out.get(), quality, space) || !out.complete()) {
        return false;
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::fprintf(stderr, "encoding: %d ms\n", static_cast<int>(elapsed.count()));
    return true;
}

bool decodeFile(const char* input, const char* output)
{
    std::fprintf(stderr, "cmyk to raw: %s -> %s\n", input, output);
    const File in = openFile(input, "rb");
    if (!in) {
        std::fprintf(stderr, "failed to open input file\n");
        return false;
    }
    // Opened before the JPEG is looked at, so an older file of this name is emptied even when
    // decode then refuses the input, and is removed on return.
    Output out(output);
    if (!out) {
        std::fprintf(stderr, "failed to open output file\n");
        std::perror("open");
        return false;
    }
    std::vector<std::uint8_t> raw;
    unsigned width = 0;
    unsigned height = 0;
    if (!RawJpeg::decode(in.get(), raw, width, height, stderr)) {
        return false;
    }
    return std::fwrite(raw.data(), 1, raw.size(), out.get()) == raw.size() && out.complete();
}

} // namespace

int rawpressMain(int argc, char** argv)
{
    int quality = c_defaultQuality;
    bool reverse = false;
    std::string colorspace = "ycck";
    // Zero makes glibc's getopt start afresh, so a second call in the same process parses its own
    // arguments from the beginning.
    optind = 0;
    // Silences getopt's own messages. An unknown option comes back as '?' and falls to the default
    // case, which skips it.
    opterr = 0;
    int option;
    while ((option = getopt(argc, argv, "q:rc:")) != -1) {
        switch (option) {
        case 'q':
            quality = std::atoi(optarg);
            std::printf("setting quality to %d\n", quality);
            break;
        case 'r':
            reverse = true;
            break;
        case 'c':
            colorspace = optarg;
            break;
        default:
            break;
        }
    }
    // atoi answers 0 for text that is not a number, so "-q abc" ends up at 75 just as "-q 0" does.
    // A value such as 250 becomes 100.
    if (quality == 0) {
        quality = c_defaultQuality;
    } else if (quality > 100) {
        quality = 100;
    }
    // Checked before the direction is looked at, so an unknown name is refused even with -r, where
    // a valid one has no effect.
    J_COLOR_SPACE space;
    if (colorspace == "ycck") {
        space = JCS_YCCK;
    } else if (colorspace == "cmyk") {
        space = JCS_CMYK;
    } else {
        std::fprintf(stderr, "unknown colorspace %s, try ycck or cmyk\n", colorspace.c_str());
        return 1;
    }
    if (argc - optind != 2) {
        std::fprintf(stderr, "%s", c_usage);
        return 1;
    }
    bool done = false;
    try {
        done = reverse ? decodeFile(argv[optind], argv[optind + 1])
                       : encodeFile(argv[optind], argv[optind + 1], quality, space);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
    }
    if (!done) {
        std::fprintf(stderr, "failed\n");
        return 1;
    }
    return 0;
}
