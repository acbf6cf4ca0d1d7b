/*
 * Runs the whole program through rawpressMain in a temporary directory and checks its exit code,
 * its messages and the files it leaves. The inputs are synthetic: mosaic() and toBytes() make raw
 * files, and writeJpeg() makes JPEGs of shapes the program itself would not write. Results are
 * read back as words and compared within a tolerance, or taken as plain JPEG samples by
 * decodeSamples(), which does not go through RawJpeg. Both libjpeg helpers turn a fatal library
 * error into a jump back to their own cleanup. The last test checks how the program is linked
 * instead of what it converts.
 */
#include "RawJpeg.h"
#include "testsupport/Files.h"
#include "testsupport/ProgramRun.h"
#include "testsupport/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <filesystem>
#include <fstream>

int rawpressMain(int argc, char** argv);

using testing::HasSubstr;
using tgx::rawpress::RawJpeg;

namespace {

using Bytes = std::string;

// A synthetic mosaic: smooth gradients, each of the four block positions with its own level, and one
// position with a checkerboard of JPEG pixels (colour detail that chroma subsampling blurs).
std::vector<std::uint16_t> mosaic()
{
    std::vector<std::uint16_t> words(std::size_t(RawJpeg::c_rawWidth) * RawJpeg::c_rawHeight);
    for (unsigned y = 0; y < RawJpeg::c_rawHeight; ++y) {
        for (unsigned x = 0; x < RawJpeg::c_rawWidth; ++x) {
            const unsigned position = (y % 2) * 2 + (x % 2);
            const unsigned detail = position == 1 && (x / 2 + y / 2) % 2 == 0 ? 40 : 0;
            // The four positions start at 100, 250, 400 and 550, and the gradients add at most 299
            // across and 199 down. Position 3 would reach 100 + 450 + 299 + 199 = 1048 in the far
            // corner, hence the limit to 1023 below.
            const unsigned value = 100 + position * 150 + (x / 2) * 300 / RawJpeg::c_jpegWidth +
                                   (y / 2) * 200 / RawJpeg::c_jpegHeight + detail;
            words[std::size_t(y) * RawJpeg::c_rawWidth + x] =
                static_cast<std::uint16_t>(std::min(value, 1023u));
        }
    }
    return words;
}

// Stores the low byte first whatever the host's byte order, as the raw format asks: 1023 becomes
// FF 03.
Bytes toBytes(const std::vector<std::uint16_t>& words)
{
    Bytes out(words.size() * 2, '\0');
    for (std::size_t i = 0; i < words.size(); ++i) {
        out[2 * i] = static_cast<char>(words[i] & 0xFF);
        out[2 * i + 1] = static_cast<char>(words[i] >> 8);
    }
    return out;
}

std::vector<std::uint16_t> toWords(const Bytes& bytes)
{
    std::vector<std::uint16_t> out(bytes.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Each char goes through uint8_t first. A plain char may be signed, and a byte such as
        // 0xC8 would then spread its sign over the upper bits.
        out[i] = static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                            (static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8));
    }
    return out;
}

// Looks only at the length both have in common, so callers compare the sizes separately. The
// values are widened to int because an unsigned difference would wrap when b is the larger.
int maxDifference(const std::vector<std::uint16_t>& a, const std::vector<std::uint16_t>& b)
{
    int worst = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    }
    return worst;
}

// Samples lie row by row with the components of a pixel side by side. All stays at zero when the
// file cannot be opened, which the size checks of a caller then catch.
struct Decoded
{
    unsigned width = 0;
    unsigned height = 0;
    int components = 0;
    std::vector<JSAMPLE> samples;
};

// The manager has to stay the first member: libjpeg hands back a pointer to it, and failTest casts
// that pointer to the whole struct to find the jump buffer.
struct Errors
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg does not expect error_exit to return, and its default handler ends the process. Jumping
// back to the caller's setjmp lets the test go on and release its resources.
extern "C" void failTest(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<Errors*>(info->err)->jump, 1);
}

// The JPEG's own samples, as libjpeg gives them.
Decoded decodeSamples(const std::string& path)
{
    Decoded out;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return out;
    }
    jpeg_decompress_struct info{};
    Errors errors{};
    // The error manager is set before the decompressor is created, since the creation itself can
    // already report an error. The zeroed struct lets jpeg_destroy_decompress run even after such
    // an early failure.
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = failTest;
    if (setjmp(errors.jump) == 0) {
        jpeg_create_decompress(&info);
        jpeg_stdio_src(&info, file);
        jpeg_read_header(&info, TRUE);
        // The output dimensions and component count are read only after this call, which settles
        // them, and the buffer is sized from them.
        jpeg_start_decompress(&info);
        out.width = info.output_width;
        out.height = info.output_height;
        out.components = info.out_color_components;
        out.samples.resize(std::size_t(out.width) * out.height * out.components);
        while (info.output_scanline < info.output_height) {
            // jpeg_read_scanlines moves output_scanline on, so the row's address is worked out
            // anew on each pass. In a 1296-pixel image with four components, row 2 starts at
            // sample 2 * 1296 * 4 = 10368.
            JSAMPROW row = &out.samples[std::size_t(info.output_scanline) * out.width * out.components];
            jpeg_read_scanlines(&info, &row, 1);
        }
    }
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return out;
}

// A 12-bit JPEG of any size and component count, of one level.
void writeJpeg(const std::string& path, unsigned width, unsigned height, int components, JSAMPLE level)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    jpeg_compress_struct info{};
    Errors errors{};
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = failTest;
    // Built before setjmp, so that a jump back from libjpeg does not skip its destructor.
    std::vector<JSAMPLE> row(std::size_t(width) * components, level);
    if (setjmp(errors.jump) == 0) {
        jpeg_create_compress(&info);
        jpeg_stdio_dest(&info, file);
        info.image_width = width;
        info.image_height = height;
        info.input_components = components;
        // The input colour space has to agree with the component count and be set before
        // jpeg_set_defaults, which picks the JPEG's own colour space from it.
        info.in_color_space = components == 4 ? JCS_CMYK : components == 3 ? JCS_RGB : JCS_GRAYSCALE;
        jpeg_set_defaults(&info);
        jpeg_start_compress(&info, TRUE);
        JSAMPROW rows[1] = {row.data()};
        // next_scanline is advanced by the library. The same row is handed over each time, which
        // gives an image of a single level.
        while (info.next_scanline < height) {
            jpeg_write_scanlines(&info, rows, 1);
        }
        jpeg_finish_compress(&info);
    } else {
        ADD_FAILURE() << "libjpeg failed writing " << path;
    }
    // Reached after success and after a jump alike, so the compressor and the file are released on
    // both ways.
    jpeg_destroy_compress(&info);
    std::fclose(file);
}

class RawPress : public testing::Test
{
protected:
    testsupport::ProgramOutput run(std::vector<std::string> arguments)
    {
        // getopt takes the first argument for the program's name and skips it, so a name has to
        // stand in front.
        arguments.insert(arguments.begin(), "rawpress");
        return testsupport::runProgramMain(rawpressMain, arguments);
    }
    std::string file(const std::string& name) const { return dir.file(name); }

    testsupport::TempDir dir;
};

} // namespace

TEST_F(RawPress, RoundTripAtQuality100StaysWithinTheBoundOfEachColourSpace)
{
    const auto original = mosaic();
    testsupport::writeFile(file("in.raw"), toBytes(original));
    // CMYK keeps every component at full resolution; YCCK subsamples its chroma 2 x 2 (libjpeg's default).
    const std::vector<std::pair<std::string, int>> spaces{{"cmyk", 1}, {"ycck", 16}};
    std::vector<int> differences;
    for (const auto& [space, bound] : spaces) {
        const auto encoded = run({"-q", "100", "-c", space, file("in.raw"), file(space + ".jpg")});
        ASSERT_EQ(encoded.code, 0) << encoded.err;
        EXPECT_EQ(encoded.out, "setting quality to 100\n");
        EXPECT_THAT(encoded.err,
                    HasSubstr("raw to cmyk: " + file("in.raw") + " -> " + file(space + ".jpg") + "\n"));
        EXPECT_THAT(encoded.err, HasSubstr("BITS_IN_JSAMPLE 12\n"));
        EXPECT_THAT(encoded.err, testing::ContainsRegex("encoding: [0-9]+ ms\n"));
        const auto decoded = run({"-r", file(space + ".jpg"), file(space + ".raw")});
        ASSERT_EQ(decoded.code, 0) << decoded.err;
        EXPECT_THAT(decoded.err, HasSubstr("read header: img siz 1296x972\n"));
        // Colour space 4 is libjpeg's JCS_CMYK. The YCCK file shows it too, because the decoder
        // converts back to CMYK before the samples are placed in the mosaic.
        EXPECT_THAT(decoded.err, HasSubstr("out_color_components 4 out_color_space 4\n"));
        const auto back = toWords(testsupport::readFile(file(space + ".raw")));
        // Has to come before the comparison, which would pass over words missing at the end.
        ASSERT_EQ(back.size(), original.size());
        EXPECT_LE(maxDifference(back, original), bound) << space;
        differences.push_back(maxDifference(back, original));
    }
    // The subsampled chroma shows in the checkerboard.
    EXPECT_GT(differences[1], differences[0]);
}

TEST_F(RawPress, ARawValueOf1023IsWrittenAs4092AndHighBitsAreIgnored)
{
    std::vector<std::uint16_t> words(std::size_t(RawJpeg::c_rawWidth) * RawJpeg::c_rawHeight, 1023);
    testsupport::writeFile(file("max.raw"), toBytes(words));
    ASSERT_EQ(run({"-q", "100", "-c", "cmyk", file("max.raw"), file("max.jpg")}).code, 0);
    const auto jpeg = decodeSamples(file("max.jpg"));
    ASSERT_EQ(jpeg.width, 1296u);
    ASSERT_EQ(jpeg.height, 972u);
    ASSERT_EQ(jpeg.components, 4);
    // Ten bits are scaled to twelve by a factor of four, so full scale is 1023 * 4 = 4092 and not
    // 4095. A flat image at quality 100 has no detail to lose, which allows an exact comparison.
    EXPECT_TRUE(std::all_of(jpeg.samples.begin(), jpeg.samples.end(), [](JSAMPLE s) { return s == 4092; }));

    // Bits above the ten of a sample do not reach libjpeg: the file encodes as its ten-bit form does.
    for (auto& word : words) {
        // Sets all six bits above the sample, which makes the word 0xFFFF.
        word = 0xFC00 | 1023;
    }
    testsupport::writeFile(file("high.raw"), toBytes(words));
    ASSERT_EQ(run({"-q", "100", "-c", "cmyk", file("high.raw"), file("high.jpg")}).code, 0);
    EXPECT_EQ(testsupport::readFile(file("high.jpg")), testsupport::readFile(file("max.jpg")));
}

TEST_F(RawPress, QualityZeroIs75AndAbove100Is100)
{
    testsupport::writeFile(file("in.raw"), toBytes(mosaic()));
    ASSERT_EQ(run({file("in.raw"), file("default.jpg")}).code, 0);
    const auto zero = run({"-q", "0", file("in.raw"), file("zero.jpg")});
    ASSERT_EQ(zero.code, 0);
    // The message shows the number as given, before it is replaced by the default.
    EXPECT_EQ(zero.out, "setting quality to 0\n");
    ASSERT_EQ(run({"-q", "100", file("in.raw"), file("hundred.jpg")}).code, 0);
    ASSERT_EQ(run({"-q", "101", file("in.raw"), file("above.jpg")}).code, 0);
    EXPECT_EQ(testsupport::readFile(file("zero.jpg")), testsupport::readFile(file("default.jpg")));
    EXPECT_EQ(testsupport::readFile(file("above.jpg")), testsupport::readFile(file("hundred.jpg")));
    // Without this the two comparisons above would also pass if the quality had no effect at all.
    EXPECT_NE(testsupport::readFile(file("hundred.jpg")), testsupport::readFile(file("default.jpg")));
}

TEST_F(RawPress, ARawFileOneByteShortIsRefused)
{
    Bytes bytes = toBytes(mosaic());
    bytes.pop_back();
    testsupport::writeFile(file("short.raw"), bytes);
    const auto output = run({file("short.raw"), file("out.jpg")});
    EXPECT_EQ(output.code, 1);
    EXPECT_THAT(output.err, testing::EndsWith("input file is 10077695 bytes, want 10077696\nfailed\n"));
}

TEST_F(RawPress, OversizedJpegsAreRefusedAndSmallerOnesDecodeToTwiceTheirSize)
{
    // Each size is one pixel over the limit in one direction and at the limit in the other, so
    // both limits are tested on their own.
    for (const auto& [width, height] : std::vector<std::pair<unsigned, unsigned>>{{1297, 972}, {1296, 973}}) {
        writeJpeg(file("big.jpg"), width, height, 4, 400);
        const auto output = run({"-r", file("big.jpg"), file("big.raw")});
        EXPECT_EQ(output.code, 1);
        EXPECT_THAT(output.err, testing::EndsWith("unexpected image size " + std::to_string(width) + "x" +
                                                  std::to_string(height) + "\nfailed\n"));
    }
    // The size is acceptable here and only the component count is wrong. The program refuses it
    // with the same message about the size.
    writeJpeg(file("three.jpg"), 648, 486, 3, 400);
    const auto three = run({"-r", file("three.jpg"), file("three.raw")});
    EXPECT_EQ(three.code, 1);
    EXPECT_THAT(three.err, testing::EndsWith("unexpected image size 648x486\nfailed\n"));

    writeJpeg(file("half.jpg"), 648, 486, 4, 400);
    const auto half = run({"-r", file("half.jpg"), file("half.raw")});
    ASSERT_EQ(half.code, 0) << half.err;
    const auto words = toWords(testsupport::readFile(file("half.raw")));
    EXPECT_EQ(words.size(), std::size_t(1296) * 972);
    // JPEG level 400 is raw level 400 / 4 = 100. The word count is checked first because this
    // comparison ignores a difference in length.
    EXPECT_LE(maxDifference(words, std::vector<std::uint16_t>(words.size(), 100)), 1);
}

TEST_F(RawPress, CommandLineErrors)
{
    // Neither "a" nor "b" exists, yet no message about opening a file appears: the colour space is
    // checked before the files are touched, with -r as well.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"-c", "rgb", "a", "b"},
          std::vector<std::string>{"-r", "-c", "rgb", "a", "b"}}) {
        const auto output = run(arguments);
        EXPECT_EQ(output.code, 1);
        EXPECT_EQ(output.err, "unknown colorspace rgb, try ycck or cmyk\n");
    }
    const auto usage = run({"only-one"});
    EXPECT_EQ(usage.code, 1);
    EXPECT_EQ(usage.err.rfind("usage:\n    rawpress [-r] [-c ycck|cmyk] [-q 1..100] infile outfile\n", 0),
              0u);
    EXPECT_THAT(usage.err,
                testing::EndsWith("quality factor with a range of [1, 100]. The default is 75.\n"));
    // Unknown options are ignored.
    EXPECT_EQ(run({"-x", "only-one"}).err, usage.err);

    // A valid input is needed to get as far as the output, which is opened only once the raw file
    // has been read.
    testsupport::writeFile(file("in.raw"), toBytes(mosaic()));
    const auto unwritable = run({file("in.raw"), file("missing/out.jpg")});
    EXPECT_EQ(unwritable.code, 1);
    EXPECT_THAT(unwritable.err,
                testing::EndsWith("failed to open output file\nopen: No such file or directory\nfailed\n"));
    const auto noInput = run({"-r", file("none.jpg"), file("out.raw")});
    EXPECT_EQ(noInput.code, 1);
    EXPECT_THAT(noInput.err, testing::EndsWith("failed to open input file\nfailed\n"));
    testsupport::writeFile(file("text.jpg"), "not a jpeg");
    const auto notJpeg = run({"-r", file("text.jpg"), file("out.raw")});
    EXPECT_EQ(notJpeg.code, 1);
    EXPECT_THAT(notJpeg.err, testing::EndsWith("failed\n"));
}

// A cut or corrupted JPEG would decode to made-up samples: libjpeg's warning fails the run, and no raw file
// is left behind.
TEST_F(RawPress, DamagedJpegsFailWithLibjpegsReasonAndLeaveNoOutput)
{
    testsupport::writeFile(file("in.raw"), toBytes(mosaic()));
    ASSERT_EQ(run({file("in.raw"), file("good.jpg")}).code, 0);
    const Bytes good = testsupport::readFile(file("good.jpg"));
    // Keeps the flips below inside the file. The last one lies 7 * 199 = 1393 bytes past the
    // middle, so a file of 4001 bytes is touched no further than byte 3393.
    ASSERT_GT(good.size(), 4000u);
    Bytes corrupted = good;
    for (std::size_t i = 0; i < 200; ++i) {
        corrupted[good.size() / 2 + 7 * i] = static_cast<char>(~corrupted[good.size() / 2 + 7 * i]);
    }
    struct Case
    {
        const char* what;
        Bytes jpeg;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"cut to a fortieth", good.substr(0, good.size() / 40), "Premature end of JPEG file\n"},
        {"200 bytes flipped", corrupted, "Corrupt JPEG data: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::writeFile(file("damaged.jpg"), c.jpeg);
        const auto output = run({"-r", file("damaged.jpg"), file("damaged.raw")});
        EXPECT_EQ(output.code, 1);
        EXPECT_THAT(output.err, HasSubstr(c.reason));
        EXPECT_THAT(output.err, testing::EndsWith("failed\n"));
        // The program opens its output before decoding, so the file did exist for a while and has
        // to be removed again.
        EXPECT_FALSE(std::filesystem::exists(file("damaged.raw")));
    }
}

// The 12-bit library is linked in whole: neither this test nor the program loads the system's libjpeg.
TEST(RawPressLink, NoSystemLibjpegIsLoaded)
{
    EXPECT_THAT(testsupport::readFile("/proc/self/maps"), testing::Not(HasSubstr("libjpeg.so")));
    const auto ldd = testsupport::runCommand("ldd " RAWPRESS);
    EXPECT_EQ(ldd.code, 0) << ldd.out;
    const std::string& libraries = ldd.out;
    // Shows that ldd really listed libraries. Otherwise an empty answer would satisfy the check
    // for libjpeg as well.
    EXPECT_THAT(libraries, HasSubstr("libc.so"));
    EXPECT_THAT(libraries, testing::Not(HasSubstr("libjpeg")));
}
