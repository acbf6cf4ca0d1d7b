/*
 * Reads bit fields from bytes it does not own, advancing a bit position with each field. The pop
 * methods limit the width and leave the bounds check and bit assembly to take.
 */
#include "Bss/Bss_Bio/BSS_BIO_BitExtractor.h"

#include "Bss/Bss_Bio/BSS_BIO_BinaryPersistency.h"
#include "Bss/Bss_Err/BSS_ERR_Sys.h"

namespace BSS::BIO {

namespace {
constexpr const char* c_szBitSource = "Source/Bss/Bss_Bio/BSS_BIO_Reader";
}

// The start bit is taken unchecked; a position past the end shows at the first take. Only the type
// of the third argument separates this from the next constructor, which checks its skip.
BitExtractorC::BitExtractorC(const unsigned char* data, unsigned short size, unsigned int startBit,
                             bool msbFirst)
    : m_pData(data), m_uiSize(size), m_uiBitPos(startBit), m_bSuccess(true), m_bMsbFirst(msbFirst)
{
}

BitExtractorC::BitExtractorC(const unsigned char* data, unsigned short size, unsigned short skipBits,
                             bool msbFirst)
    : m_pData(data), m_uiSize(size), m_uiBitPos(0), m_bSuccess(true), m_bMsbFirst(msbFirst)
{
    m_bSuccess = skip(skipBits);
}

// Starts at the store's read position without moving it. The store must be reading, otherwise the
// data pointer is null.
BitExtractorC::BitExtractorC(const BinaryPersistencyC& store, unsigned short skipBits, bool msbFirst)
    : m_pData(store.getCurrentBuffer()), m_uiSize(store.getRemainingToRead()), m_uiBitPos(0),
      m_bSuccess(true), m_bMsbFirst(msbFirst)
{
    m_bSuccess = skip(skipBits);
}

bool BitExtractorC::skip(unsigned int n)
{
    if (static_cast<unsigned long long>(m_uiBitPos) + n > static_cast<unsigned long long>(m_uiSize) * 8) {
        SYS_Assert("false", 0, 0, c_szBitSource, 873);
        return false;
    }
    m_uiBitPos += n;
    return true;
}

unsigned long long BitExtractorC::take(unsigned short n, int line)
{
    if (static_cast<unsigned long long>(m_uiBitPos) + n > static_cast<unsigned long long>(m_uiSize) * 8) {
        // The flag describes the latest take only, since a later success sets it again. A failed
        // take answers 0 and keeps the position.
        m_bSuccess = false;
        SYS_Assert("false", 0, 0, c_szBitSource, line);
        return 0;
    }
    unsigned long long value = 0;
    for (unsigned short i = 0; i < n; ++i) {
        const unsigned int pos = m_uiBitPos + i;
        const unsigned int bit = m_bMsbFirst ? 7u - pos % 8 : pos % 8;
        if (((m_pData[pos / 8] >> bit) & 1u) == 0) {
            continue;
        }
        // For 0xB4 and n = 3 from position 0, this builds 5 with the most significant bit first
        // and 4 otherwise.
        value |= 1ull << (m_bMsbFirst ? n - 1u - i : i);
    }
    m_uiBitPos += n;
    m_bSuccess = true;
    return value;
}

unsigned int BitExtractorC::popBitsUl(unsigned short n)
{
    return static_cast<unsigned int>(take(n > 32 ? 32 : n, 886));
}

unsigned long long BitExtractorC::popBitsUll(unsigned short n)
{
    return take(n > 64 ? 64 : n, 990);
}

// Reads two's complement of n bits, at most 32 because popBitsUl supplies them. With n = 4, 1110
// is 14 - 16 = -2; 1000 is -8, or 8 when minIsPositive is set.
long long BitExtractorC::popBitsSl(unsigned short n, bool minIsPositive)
{
    const unsigned long long bits = popBitsUl(n);
    // Without this, the sign shift below would be by a negative count.
    if (n == 0) {
        return 0;
    }
    const unsigned long long sign = 1ull << (n - 1);
    if ((bits & sign) == 0) {
        return static_cast<long long>(bits);
    }
    if (minIsPositive && bits == sign) {
        return static_cast<long long>(sign);
    }
    return static_cast<long long>(bits) - static_cast<long long>(1ull << n);
}

} // namespace BSS::BIO
