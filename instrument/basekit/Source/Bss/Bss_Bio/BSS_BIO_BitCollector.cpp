/*
 * Writes bit fields one after another from a bit position that counts from the start of the
 * buffer. Each push or skip first asks fits; a field that does not fit is dropped whole and the
 * position stays.
 */
#include "Bss/Bss_Bio/BSS_BIO_BitCollector.h"

#include "Bss/Bss_Err/BSS_ERR_Sys.h"

#include <cstring>

namespace BSS::BIO {

namespace {
constexpr const char* c_szBitSource = "Source/Bss/Bss_Bio/BSS_BIO_Reader";
}

BitCollectorC::BitCollectorC(unsigned char* buffer, unsigned short size, unsigned short startBit,
                             bool msbFirst)
    : m_pBuffer(buffer), m_uiSize(size), m_uiBitPos(startBit), m_uiOverflow(0), m_bMsbFirst(msbFirst)
{
    if (m_pBuffer != nullptr) {
        // Pushing only sets one bits, so zero bits and skipped gaps rely on this clearing.
        std::memset(m_pBuffer, 0, m_uiSize);
    }
}

bool BitCollectorC::fits(unsigned int n, int line)
{
    const unsigned long long end = static_cast<unsigned long long>(m_uiBitPos) + n;
    const unsigned long long limit = static_cast<unsigned long long>(m_uiSize) * 8;
    if (end <= limit) {
        return true;
    }
    // Adds up the missing bits: in 2 bytes at position 14, a 5-bit field ends at 19 and adds 3.
    m_uiOverflow += static_cast<unsigned int>(end - limit);
    SYS_Assert("false", 0, 0, c_szBitSource, line);
    return false;
}

bool BitCollectorC::skip(unsigned short n)
{
    if (!fits(n, 605)) {
        return false;
    }
    m_uiBitPos += n;
    return true;
}

bool BitCollectorC::pushBitsUl(unsigned int value, unsigned short n)
{
    if (!fits(n, 619)) {
        return false;
    }
    return pushBitsUll(value, n);
}

bool BitCollectorC::pushBitsUll(unsigned long long value, unsigned short n)
{
    if (!fits(n, 749)) {
        return false;
    }
    // n must not exceed 64, the width of value. Pushing 5 in 3 bits at position 6 gives 0x02 0x80
    // with the most significant bit first, and 0x40 0x01 otherwise.
    for (unsigned short i = 0; i < n; ++i) {
        const unsigned int bitOfValue = m_bMsbFirst ? n - 1u - i : i;
        if (((value >> bitOfValue) & 1ull) == 0) {
            continue;
        }
        const unsigned int pos = m_uiBitPos + i;
        const unsigned int bit = m_bMsbFirst ? 7u - pos % 8 : pos % 8;
        m_pBuffer[pos / 8] = static_cast<unsigned char>(m_pBuffer[pos / 8] | (1u << bit));
    }
    m_uiBitPos += n;
    return true;
}

} // namespace BSS::BIO
