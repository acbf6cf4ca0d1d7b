/*
 * Packs measurement and absolute-time records into codes of two to six bytes, and unpacks them
 * again. Both directions run the same State forward record by record, so small changes can be sent
 * as differences from the previous record; a change to one side's state updates needs its mirror
 * on the other. Each call starts from a zero State, so a payload decodes only as a whole and from
 * its first byte. The round trip is lossy in intensity alone, which is cut from 12 bits to 8.
 */
#include "edm/NimbraCodec.h"

#include "tavutil/Assertion.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace tgx::EDM {

namespace {

constexpr std::uint64_t RelTimeMask = 0xFFF;

// The lowest set bit of the first byte tells the codes apart, and field bits start above it. Full
// is the case where the low five bits are all zero, so no field may be placed there.
enum Tag : std::uint64_t {
    ShortDelta = 1,
    MediumDelta = 2,
    LongDelta = 4,
    TimeCode = 8,
    HalfFull = 16,
    Full = 0
};

// Where a delta code keeps its fields: its tag and length, the gain's first bit (0: the gain stays), then
// the first bit and width of the intensity, tau and time changes.
struct DeltaLayout
{
    std::uint64_t tag;
    unsigned length, gain, intensity, intensityBits, tau, tauBits, time, timeBits;
};
// Ordered from shortest to longest: Compress takes the first layout that fits, and Decompress
// indexes the table with length - 2. Gain can use 0 for "no field" because bit 0 always belongs to
// the tag.
constexpr DeltaLayout c_deltaCodes[] = {
    {ShortDelta, 2, 0, 1, 5, 6, 7, 13, 3},
    {MediumDelta, 3, 2, 4, 7, 11, 8, 19, 5},
    {LongDelta, 4, 3, 5, 7, 12, 15, 27, 5},
};

// The state both sides keep from record to record.
struct State
{
    // Runs on past the 12 bits that a measurement carries, so wraps are counted here.
    std::uint64_t time = 0;
    // Time distance set by the last Full code; the shorter codes send only their deviation from
    // it.
    std::uint64_t step = 0;
    std::uint32_t tau = 0;
    // Held in the reduced 8-bit form on both sides, so rounding errors do not add up.
    std::uint32_t intensity = 0;
    std::uint32_t gain = 0;
    std::uint32_t frontEnd = 0;
    std::uint32_t auxFlag = 0;
};

// Folds the sign into bit 0 so that small changes of either sign need few bits: 3 becomes 6 and -3
// becomes 5.
std::uint32_t zigzag32(std::int32_t x)
{
    return (static_cast<std::uint32_t>(x) << 1) ^ static_cast<std::uint32_t>(x >> 31);
}

std::uint64_t zigzag64(std::int64_t x)
{
    return (static_cast<std::uint64_t>(x) << 1) ^ static_cast<std::uint64_t>(x >> 63);
}

std::int64_t unzigzag(std::uint64_t z)
{
    return static_cast<std::int64_t>(z >> 1) ^ -static_cast<std::int64_t>(z & 1);
}

// Keeps 255 for full scale alone: 0xFFF gives 255, while 0xFF0 is held at 254.
std::uint32_t reduceIntensity(std::uint32_t intensity)
{
    return intensity == 0xFFF ? 255 : std::min<std::uint32_t>(intensity >> 4, 254);
}

// Repeating the high bits below makes 255 come back as exactly 0xFFF; 254 becomes 0xFEF.
std::uint32_t expandIntensity(std::uint32_t reduced)
{
    return ((reduced << 4) | (reduced >> 4)) & 0xFFF;
}

std::uint64_t bits(std::uint64_t value, unsigned first, unsigned count)
{
    return (value >> first) & ((std::uint64_t(1) << count) - 1);
}

// Lowest byte first, which puts the tag into the byte that codeLength examines.
ChunkDataNimbraPacked* put(ChunkDataNimbraPacked* out, std::uint64_t code, unsigned length)
{
    for (unsigned i = 0; i < length; ++i) {
        *out++ = static_cast<ChunkDataNimbraPacked>(code >> (8 * i));
    }
    return out;
}

unsigned codeLength(ChunkDataNimbraPacked first)
{
    if (first & 1)
        return 2;
    if ((first & 3) == 2)
        return 3;
    if ((first & 7) == 4)
        return 4;
    if ((first & 15) == 8)
        return 6;
    if ((first & 31) == 16)
        return 5;
    return 6;
}

} // namespace

// The output needs room for six bytes per record in the worst case. A trailing partial record is
// ignored.
std::size_t Compress(ChunkDataNimbra const* in, unsigned bytes, ChunkDataNimbraPacked* out)
{
    State s;
    ChunkDataNimbraPacked* const begin = out;
    for (unsigned n = bytes / sizeof(ChunkDataNimbra); n > 0; --n, ++in) {
        // A copy of its own, which the output cannot alias.
        const ChunkDataNimbra record = *in;
        if (record.isAbsTime()) {
            // Written as it stands and leaving the rest of the state alone, as the decoder reads it.
            s.time = record.absTime();
            out = put(out, TimeCode | (s.time << 4), 6);
            continue;
        }
        const std::uint32_t relTime = record.relTime();
        const std::uint32_t gain = record.gain();
        const std::uint32_t frontEnd = record.frontEnd();
        const std::uint32_t intensity = reduceIntensity(record.intensity());
        const std::uint32_t tau = record.tau();
        const std::uint32_t auxFlag = record.auxFlag();

        // Modulo 4096, so a wrap still gives a forward distance: from 4090 to 5 is 11. A gap of
        // 4096 or more needs an absolute-time record in between to be seen.
        const std::uint64_t dt = (relTime - (s.time & RelTimeMask)) & RelTimeMask;
        s.time += dt;
        const std::uint64_t r = zigzag32(static_cast<std::int32_t>(tau - s.tau));
        const std::uint64_t t = zigzag32(static_cast<std::int32_t>(intensity - s.intensity));
        const std::uint64_t u = zigzag64(static_cast<std::int64_t>(dt - s.step));
        // Delta codes have no front end or auxFlag field: the decoder flips the front end and
        // keeps the flag.
        const bool delta = frontEnd != s.frontEnd && auxFlag == s.auxFlag && (u >> 32) == 0;

        const DeltaLayout* chosen = nullptr;
        for (const DeltaLayout& layout : c_deltaCodes) {
            // With a step of 100 and a distance of 103, u is 6 and fits the three time bits of the
            // two-byte code, which covers deviations from -4 to 3. That code also needs an
            // unchanged gain.
            if (delta && t >> layout.intensityBits == 0 && r >> layout.tauBits == 0 &&
                u >> layout.timeBits == 0 && (layout.gain != 0 || gain == s.gain)) {
                chosen = &layout;
                break;
            }
        }
        if (chosen != nullptr) {
            out = put(out,
                      chosen->tag | (std::uint64_t(chosen->gain != 0 ? gain : 0) << chosen->gain) |
                          (t << chosen->intensity) | (r << chosen->tau) | (u << chosen->time),
                      chosen->length);
        } else if (u < 32 && auxFlag == s.auxFlag) {
            // Only the time is relative here, so this covers a front end that did not alternate or
            // a large jump in intensity or tau. Fields are merged unmasked; a tau of 2^19 or more
            // would spill into the time bits.
            out = put(out,
                      HalfFull | (std::uint64_t(gain) << 5) | (std::uint64_t(frontEnd) << 7) |
                          (std::uint64_t(intensity) << 8) | (std::uint64_t(tau) << 16) | (u << 35),
                      5);
        } else {
            out = put(out,
                      Full | (std::uint64_t(gain) << 5) | (std::uint64_t(frontEnd) << 7) |
                          (std::uint64_t(auxFlag) << 8) | (std::uint64_t(intensity) << 9) |
                          (std::uint64_t(tau) << 17) | (std::uint64_t(relTime) << 36),
                      6);
            // Only this branch moves the step, as in the decoder. The first record at time 100
            // sets it to 100, since its u of 200 is too large for the shorter codes.
            s.step = dt;
        }
        s.tau = tau;
        s.intensity = intensity;
        s.gain = gain;
        s.frontEnd = frontEnd;
        s.auxFlag = auxFlag;
    }
    return static_cast<std::size_t>(out - begin);
}

std::size_t Decompress(ChunkDataNimbraPacked const* in, unsigned bytes, ChunkDataNimbra* out)
{
    State s;
    ChunkDataNimbra* const begin = out;
    for (unsigned pos = 0; pos < bytes;) {
        const unsigned length = codeLength(in[pos]);
        // Checked before the code's remaining bytes are read. Records decoded up to here are
        // already in the output when this throws.
        if (length > bytes - pos) {
            throw std::runtime_error(assertion::text("length <= bytes - pos",
                                                     "packed code runs past the end of the payload",
                                                     "src/lib/edm/NimbraCodec", 172));
        }
        std::uint64_t code = 0;
        for (unsigned i = length; i > 0; --i) {
            code = (code << 8) | in[pos + i - 1];
        }
        pos += length;

        if (length <= 4) {
            const DeltaLayout& layout = c_deltaCodes[length - 2];
            s.frontEnd ^= 1;
            if (layout.gain != 0) {
                s.gain = static_cast<std::uint32_t>(bits(code, layout.gain, 2));
            }
            s.intensity +=
                static_cast<std::uint32_t>(unzigzag(bits(code, layout.intensity, layout.intensityBits)));
            s.tau += static_cast<std::uint32_t>(unzigzag(bits(code, layout.tau, layout.tauBits)));
            // Unsigned wraparound makes adding a negative deviation come out as a subtraction.
            s.time += s.step + static_cast<std::uint64_t>(unzigzag(bits(code, layout.time, layout.timeBits)));
        } else if (length == 5) {
            s.gain = static_cast<std::uint32_t>(bits(code, 5, 2));
            s.frontEnd = static_cast<std::uint32_t>(bits(code, 7, 1));
            s.intensity = static_cast<std::uint32_t>(bits(code, 8, 8));
            s.tau = static_cast<std::uint32_t>(bits(code, 16, 19));
            s.time += s.step + static_cast<std::uint64_t>(unzigzag(bits(code, 35, 5)));
        } else if ((code & 15) == TimeCode) {
            // Shares the six-byte length with Full, so the tag has to decide.
            s.time = bits(code, 4, 44);
            *out++ = ChunkDataNimbra::absoluteTime(s.time);
            continue;
        } else {
            s.gain = static_cast<std::uint32_t>(bits(code, 5, 2));
            s.frontEnd = static_cast<std::uint32_t>(bits(code, 7, 1));
            s.auxFlag = static_cast<std::uint32_t>(bits(code, 8, 1));
            s.intensity = static_cast<std::uint32_t>(bits(code, 9, 8));
            s.tau = static_cast<std::uint32_t>(bits(code, 17, 19));
            const std::uint64_t relTime = bits(code, 36, 12);
            const std::uint64_t old = s.time;
            s.time = (old & ~RelTimeMask) | relTime;
            // A smaller low part means the 12-bit counter wrapped once: from 4090 to 5 moves the
            // time on by 11.
            if (relTime < (old & RelTimeMask))
                s.time += RelTimeMask + 1;
            s.step = s.time - old;
        }
        // Holds the running sum to 8 bits, whatever differences the payload contains.
        s.intensity &= 0xFF;
        *out++ = ChunkDataNimbra::measurement(static_cast<unsigned>(s.time & RelTimeMask), s.gain, s.frontEnd,
                                              expandIntensity(s.intensity), s.tau, s.auxFlag);
    }
    return static_cast<std::size_t>(out - begin) * sizeof(ChunkDataNimbra);
}

} // namespace tgx::EDM
