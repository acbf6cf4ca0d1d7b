/*
 * Times a JPEG encode and decode of a generated raw image at qualities 75 and 100, with a plain
 * memcpy of the raw bytes as the yardstick. The image is built once and shared, and memory streams
 * stand in for files, so no disk access enters the times. The decode benchmarks first run the
 * encoder, outside the timed loop, to get their input.
 */
#include "RawJpeg.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using tgx::rawpress::RawJpeg;

// One whole synthetic raw image: gradients with some detail.
const std::vector<std::uint8_t>& rawImage()
{
    static const std::vector<std::uint8_t> image = [] {
        std::vector<std::uint8_t> bytes(RawJpeg::c_rawBytes);
        for (unsigned y = 0; y < RawJpeg::c_rawHeight; ++y) {
            for (unsigned x = 0; x < RawJpeg::c_rawWidth; ++x) {
                // Two slopes and an XOR ripple of 0 to 31 are wrapped into 0 to 1023, then stored
                // low byte first. At x = 500, y = 100 the sum is 1500 + 200 + 16 = 1716, which
                // wraps to 692 (0x2B4) and is written as B4 02.
                const unsigned value = (x * 3 + y * 2 + ((x ^ y) & 0x1F)) % 1024;
                const std::size_t at = (std::size_t(y) * RawJpeg::c_rawWidth + x) * 2;
                bytes[at] = static_cast<std::uint8_t>(value & 0xFF);
                bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
            }
        }
        return bytes;
    }();
    return image;
}

// Encodes into memory; the bytes written are the JPEG.
std::vector<std::uint8_t> encode(int quality, std::vector<std::uint8_t>& buffer)
{
    std::FILE* out = fmemopen(buffer.data(), buffer.size(), "wb");
    if (out == nullptr || !RawJpeg::encode(rawImage().data(), out, quality, JCS_YCCK)) {
        return {};
    }
    // The length is read before closing, since the stream is gone afterwards; closing comes before
    // the copy, since it flushes bytes still held by stdio into the buffer.
    const long length = std::ftell(out);
    std::fclose(out);
    return std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + length);
}

void BM_RawMemcpy(benchmark::State& state)
{
    std::vector<std::uint8_t> copy(RawJpeg::c_rawBytes);
    for (auto _ : state) {
        std::memcpy(copy.data(), rawImage().data(), copy.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel("report: the floor beside which encode and decode are read, no goal of its own");
}
BENCHMARK(BM_RawMemcpy)->Unit(benchmark::kMillisecond);

void encodeBench(benchmark::State& state, int quality)
{
    state.SetLabel("report: encode of one 2592x1944 raw image at quality " + std::to_string(quality) +
                   ", beside BM_RawMemcpy of the same file; the tool runs once per image");
    std::vector<std::uint8_t> buffer(RawJpeg::c_rawBytes * 2);
    for (auto _ : state) {
        // The time includes copying the JPEG into the returned vector; only the large buffer is
        // reused between iterations. An empty result means failure.
        if (encode(quality, buffer).empty()) {
            state.SkipWithError("encoding failed");
            break;
        }
    }
}

void decodeBench(benchmark::State& state, int quality)
{
    state.SetLabel("report: decode of one 1296x972 JPEG made at quality " + std::to_string(quality) +
                   ", beside BM_RawMemcpy of the raw file; the tool runs once per image");
    std::vector<std::uint8_t> buffer(RawJpeg::c_rawBytes * 2);
    std::vector<std::uint8_t> jpeg = encode(quality, buffer);
    std::vector<std::uint8_t> raw;
    for (auto _ : state) {
        std::FILE* in = fmemopen(jpeg.data(), jpeg.size(), "rb");
        unsigned width = 0;
        unsigned height = 0;
        const bool decoded = in != nullptr && RawJpeg::decode(in, raw, width, height, nullptr);
        // Closed before the result is looked at, so a failed decode releases its stream too.
        if (in != nullptr) {
            std::fclose(in);
        }
        if (!decoded) {
            state.SkipWithError("decoding failed");
            break;
        }
    }
}

void BM_EncodeQuality75(benchmark::State& state)
{
    encodeBench(state, 75);
}
BENCHMARK(BM_EncodeQuality75)->Unit(benchmark::kMillisecond);

void BM_EncodeQuality100(benchmark::State& state)
{
    encodeBench(state, 100);
}
BENCHMARK(BM_EncodeQuality100)->Unit(benchmark::kMillisecond);

void BM_DecodeQuality75(benchmark::State& state)
{
    decodeBench(state, 75);
}
BENCHMARK(BM_DecodeQuality75)->Unit(benchmark::kMillisecond);

void BM_DecodeQuality100(benchmark::State& state)
{
    decodeBench(state, 100);
}
BENCHMARK(BM_DecodeQuality100)->Unit(benchmark::kMillisecond);

} // namespace
