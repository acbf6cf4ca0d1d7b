/*
 * Converts numbers and text to and from byte buffers of any alignment, little-endian by default
 * and big-endian in the BE variants. Buffer functions take the cursor by reference and leave it
 * behind the last byte handled, so calls can be chained field by field; the inRev readers move
 * backwards instead. No function is told where the buffer ends, so the caller must make sure of
 * the bytes or the room. A separate group converts 34-, 35- and 38-bit signed integers, split into
 * a high byte and a low word, to and from double.
 */
#include "Bss/Bss_Bio/BSS_BIO_Align.h"

#include "Bss/Bss_Err/BSS_ERR_Sys.h"

#include <cmath>
#include <cstring>

namespace BSS::BIO {

namespace {

constexpr const char* c_szAlignSource = "Source/Bss/Bss_Bio/BSS_BIO_Align";

// Adds up the value byte by byte, so the host's byte order doesn't matter: 34 12 gives 0x1234.
// Each byte is widened to 64 bits first, since the shift reaches 56 for eight bytes. A shorter
// read leaves the upper bits zero, so a 24-bit caller must extend the sign itself.
template <typename T> T readLE(const unsigned char*& cursor, unsigned int bytes)
{
    unsigned long long v = 0;
    for (unsigned int i = 0; i < bytes; ++i) {
        v |= static_cast<unsigned long long>(cursor[i]) << (8 * i);
    }
    cursor += bytes;
    return static_cast<T>(v);
}

template <typename T> T readBE(const unsigned char*& cursor, unsigned int bytes)
{
    unsigned long long v = 0;
    for (unsigned int i = 0; i < bytes; ++i) {
        v = (v << 8) | cursor[i];
    }
    cursor += bytes;
    return static_cast<T>(v);
}

// Writes the low bytes of v and silently drops the rest, so a caller with a narrower range has to
// check it first.
void writeLE(unsigned char*& cursor, unsigned long long v, unsigned int bytes)
{
    for (unsigned int i = 0; i < bytes; ++i) {
        cursor[i] = static_cast<unsigned char>(v >> (8 * i));
    }
    cursor += bytes;
}

void writeBE(unsigned char*& cursor, unsigned long long v, unsigned int bytes)
{
    for (unsigned int i = 0; i < bytes; ++i) {
        // The highest byte goes first: for two bytes the shifts are 8, then 0.
        cursor[i] = static_cast<unsigned char>(v >> (8 * (bytes - 1 - i)));
    }
    cursor += bytes;
}

template <typename To, typename From> To bitsAs(From from)
{
    static_assert(sizeof(To) == sizeof(From), "same width");
    To to;
    // Copying the bytes keeps the bit pattern without breaking the aliasing rules, as a pointer
    // cast would.
    std::memcpy(&to, &from, sizeof(to));
    return to;
}

// Reads highBits bits of high and the 32 of low as one two's-complement number; further bits in
// high are ignored. With highBits 2, high 3 and low 0xFFFFFFFF give 2^34 - 1, and as the sign bit
// is set, 2^34 is taken off, which leaves -1. At most 38 bits are used, so the double is exact.
double wideToDouble(unsigned char high, unsigned int low, unsigned int highBits)
{
    const unsigned long long mask = (1ull << highBits) - 1;
    long long v = static_cast<long long>(((high & mask) << 32) | low);
    if ((high >> (highBits - 1)) & 1u) {
        v -= 1ll << (32 + highBits);
    }
    return static_cast<double>(v);
}

// Splits the magnitude into multiples of 2^32 and a rest, then applies the sign to the integer
// parts. Fractions are cut towards zero, so -0.5 is stored as 0. A value too large for the width
// is not reported; it loses its upper bits in the mask.
double doubleToWide(const double* v, unsigned char* high, unsigned int* low, unsigned int highBits)
{
    const unsigned int mask = (1u << highBits) - 1;
    const double twoTo32 = 4294967296.0;
    const double magnitude = std::fabs(*v);
    const double whole = std::floor(magnitude / twoTo32);
    const double restValue = magnitude - whole * twoTo32;
    const unsigned int rest = static_cast<unsigned int>(restValue);
    // The fmod keeps a huge value within what the integer conversion can take. It changes nothing
    // in the result, as the mask keeps only the lowest bits.
    const unsigned long long wholeBits = static_cast<unsigned long long>(std::fmod(whole, 4294967296.0));
    if (*v < 0) {
        *low = 0u - rest;
        // Negating a low word that isn't zero borrows one from the high part. For -1, rest is 1
        // and the high bits become 0 - 0 - 1, all ones; for -2^32, rest is 0 and there is no
        // borrow.
        const unsigned long long negated = rest != 0 ? 0ull - wholeBits - 1 : 0ull - wholeBits;
        *high = static_cast<unsigned char>(negated & mask);
    } else {
        *low = rest;
        *high = static_cast<unsigned char>(wholeBits & mask);
    }
    // Returns the remainder and not the stored number: 4294967301.5 gives 5.5, and a magnitude
    // below 2^32 gives 0. The sign is lost.
    return magnitude >= twoTo32 ? std::fmod(magnitude, twoTo32) : 0.0;
}

} // namespace

unsigned short inUint16_t(const unsigned char*& c)
{
    return readLE<unsigned short>(c, 2);
}
short inInt16_t(const unsigned char*& c)
{
    return readLE<short>(c, 2);
}
unsigned int inUint24_t(const unsigned char*& c)
{
    return readLE<unsigned int>(c, 3);
}
int inInt24_t(const unsigned char*& c)
{
    const unsigned int v = readLE<unsigned int>(c, 3);
    // Bit 23 is the sign: 0xFFFFFF is filled up to 0xFFFFFFFF, which is -1, while 0x7FFFFF stays
    // as it is.
    return (v & 0x800000u) != 0 ? static_cast<int>(v | 0xFF000000u) : static_cast<int>(v);
}
unsigned int inUint32_t(const unsigned char*& c)
{
    return readLE<unsigned int>(c, 4);
}
int inInt32_t(const unsigned char*& c)
{
    return readLE<int>(c, 4);
}
unsigned long long inUint64_t(const unsigned char*& c)
{
    return readLE<unsigned long long>(c, 8);
}
long long inInt64_t(const unsigned char*& c)
{
    return readLE<long long>(c, 8);
}
float inFloat(const unsigned char*& c)
{
    return bitsAs<float>(readLE<uint32_t>(c, 4));
}
double inDouble(const unsigned char*& c)
{
    return bitsAs<double>(readLE<uint64_t>(c, 8));
}

unsigned short inBEUint16_t(const unsigned char*& c)
{
    return readBE<unsigned short>(c, 2);
}
short inBEInt16_t(const unsigned char*& c)
{
    return readBE<short>(c, 2);
}
unsigned int inBEUint32_t(const unsigned char*& c)
{
    return readBE<unsigned int>(c, 4);
}
int inBEInt32_t(const unsigned char*& c)
{
    return readBE<int>(c, 4);
}
unsigned long long inBEUint64_t(const unsigned char*& c)
{
    return readBE<unsigned long long>(c, 8);
}
long long inBEInt64_t(const unsigned char*& c)
{
    return readBE<long long>(c, 8);
}
float inBEFloat(const unsigned char*& c)
{
    return bitsAs<float>(readBE<uint32_t>(c, 4));
}
double inBEDouble(const unsigned char*& c)
{
    return bitsAs<double>(readBE<uint64_t>(c, 8));
}

// The cursor stands on the last byte of the value and ends on the byte before the value. With 12
// 34 and the cursor on 34, the result is 0x1234. readBE moves its own pointer forwards, so the
// cursor is set back separately.
unsigned short inRevBEUint16_t(const unsigned char*& cursor)
{
    const unsigned char* first = cursor - 1;
    const unsigned short v = readBE<unsigned short>(first, 2);
    cursor -= 2;
    return v;
}

unsigned int inRevBEUint32_t(const unsigned char*& cursor)
{
    const unsigned char* first = cursor - 3;
    const unsigned int v = readBE<unsigned int>(first, 4);
    cursor -= 4;
    return v;
}

// Copies n bytes backwards from the cursor, so 1 2 3 with the cursor on the 3 arrives as 3 2 1.
void inRevInvByteBufferN(void* dst, const unsigned char*& cursor, unsigned int n)
{
    unsigned char* out = static_cast<unsigned char*>(dst);
    for (unsigned int i = 0; i < n; ++i) {
        out[i] = *cursor--;
    }
}

void outUint8_t(unsigned char*& c, unsigned char v)
{
    writeLE(c, v, 1);
}
void outInt8_t(unsigned char*& c, signed char v)
{
    writeLE(c, static_cast<unsigned char>(v), 1);
}
void outUint16_t(unsigned char*& c, unsigned short v)
{
    writeLE(c, v, 2);
}
void outInt16_t(unsigned char*& c, short v)
{
    writeLE(c, static_cast<unsigned short>(v), 2);
}

// If SYS_Assert returns, the low three bytes are written all the same, so the cursor moves by
// three in either case.
void outUint24_t(unsigned char*& c, unsigned int v)
{
    if (v > 0x00ffffffu) {
        SYS_Assert("outData <= 0x00ffffff", 0, 0, c_szAlignSource, 495);
    }
    writeLE(c, v, 3);
}

void outInt24_t(unsigned char*& c, int v)
{
    if (v < -0x800000 || v > 0x7fffff) {
        SYS_Assert("int(0xff800000) <= outData && outData <= 0x007fffff", 0, 0, c_szAlignSource, 509);
    }
    writeLE(c, static_cast<unsigned int>(v), 3);
}

void outUint32_t(unsigned char*& c, unsigned int v)
{
    writeLE(c, v, 4);
}
void outInt32_t(unsigned char*& c, int v)
{
    writeLE(c, static_cast<unsigned int>(v), 4);
}
void outUint64_t(unsigned char*& c, unsigned long long v)
{
    writeLE(c, v, 8);
}
void outInt64_t(unsigned char*& c, long long v)
{
    writeLE(c, static_cast<unsigned long long>(v), 8);
}
void outFloat(unsigned char*& c, float v)
{
    writeLE(c, bitsAs<uint32_t>(v), 4);
}
void outDouble(unsigned char*& c, double v)
{
    writeLE(c, bitsAs<uint64_t>(v), 8);
}

void outBEUint16_t(unsigned char*& c, unsigned short v)
{
    writeBE(c, v, 2);
}
void outBEInt16_t(unsigned char*& c, short v)
{
    writeBE(c, static_cast<unsigned short>(v), 2);
}

// Takes the value from the upper 24 bits of v and drops the lowest byte: 0x12345600 is written as
// 12 34 56. A v from 1 to 0xFF would come out as zero, which is what the assertion catches.
void outBEUint24_t(unsigned char*& c, unsigned int v)
{
    if (v != 0 && v <= 0xffu) {
        SYS_Assert("(0 == outData) || (outData > 0x000000ff)", 0, 0, c_szAlignSource, 609);
    }
    writeBE(c, v >> 8, 3);
}

void outBEUint32_t(unsigned char*& c, unsigned int v)
{
    writeBE(c, v, 4);
}
void outBEInt32_t(unsigned char*& c, int v)
{
    writeBE(c, static_cast<unsigned int>(v), 4);
}
void outBEUint64_t(unsigned char*& c, unsigned long long v)
{
    writeBE(c, v, 8);
}

std::string inStdString(unsigned int n, const unsigned char*& cursor)
{
    std::string text(reinterpret_cast<const char*>(cursor), n);
    cursor += n;
    return text;
}

::StringC inStringC(unsigned int n, const unsigned char*& cursor)
{
    std::wstring text;
    bool ended = false;
    // Goes through all n units even after a terminator, so the cursor ends behind a field of fixed
    // width. Text after the first zero is ignored.
    for (unsigned int i = 0; i < n; ++i) {
        const unsigned short unit = inUint16_t(cursor);
        if (unit == 0) {
            ended = true;
        }
        if (!ended) {
            text += static_cast<wchar_t>(unit);
        }
    }
    return ::StringC(text.c_str());
}

// Unlike inStringC, this stops right behind the terminator. It returns the units read, including
// the terminator, or 0 with the cursor unmoved if there is no room to store anything.
unsigned short inWchar_t(wchar_t* dst, unsigned short n, const unsigned char*& cursor)
{
    if (dst == nullptr || n == 0) {
        return 0;
    }
    unsigned short read = 0;
    while (read < n) {
        const unsigned short unit = inUint16_t(cursor);
        dst[read++] = static_cast<wchar_t>(unit);
        if (unit == 0) {
            break;
        }
    }
    // Without a zero among the n units, the last one gives way to the terminator: abc with n = 3
    // is stored as ab, and the cursor has still moved six bytes.
    dst[read - 1] = L'\0';
    return read;
}

// The terminator comes on top of the n characters, so the buffer needs up to 2 * (n + 1) bytes. A
// null text writes the terminator alone.
void outWchar_t(unsigned char*& cursor, const wchar_t* text, unsigned short n)
{
    if (text != nullptr) {
        for (unsigned short i = 0; i < n && text[i] != L'\0'; ++i) {
            outUint16_t(cursor, static_cast<unsigned short>(text[i]));
        }
    }
    outUint16_t(cursor, 0);
}

void outUint128_t(unsigned char*& cursor, const unsigned char* v)
{
    std::memcpy(cursor, v, 16);
    cursor += 16;
}

// Writes the 16 bytes in reverse, so v is expected with its least significant byte first.
void outBEUint128_t(unsigned char*& cursor, const unsigned char* v)
{
    for (int i = 15; i >= 0; --i) {
        *cursor++ = v[i];
    }
}

double int34TODouble(unsigned char high, unsigned int low)
{
    return wideToDouble(high, low, 2);
}
double int35TODouble(unsigned char high, unsigned int low)
{
    return wideToDouble(high, low, 3);
}
double int38TODouble(unsigned char high, unsigned int low)
{
    return wideToDouble(high, low, 6);
}

// Like its two siblings below, this hands back doubleToWide's remainder, so the converted number
// has to be taken from high and low.
double doubleTOInt34(const double* v, unsigned char* high, unsigned int* low)
{
    return doubleToWide(v, high, low, 2);
}

double doubleTOInt35(const double* v, unsigned char* high, unsigned int* low)
{
    return doubleToWide(v, high, low, 3);
}

double doubleTOInt38(const double* v, unsigned char* high, unsigned int* low)
{
    return doubleToWide(v, high, low, 6);
}

} // namespace BSS::BIO
