#pragma once

namespace BSS::BIO {

class BinaryPersistencyC;

// Reads bit fields from bytes, most or least significant bit first; the inverse of BitCollectorC with
// the same flag and widths.
class BitExtractorC
{
public:
    BitExtractorC(const unsigned char* data, unsigned short size, unsigned int startBit, bool msbFirst);
    BitExtractorC(const unsigned char* data, unsigned short size, unsigned short skipBits, bool msbFirst);
    // Reads from the store's read position over what remains to read.
    BitExtractorC(const BinaryPersistencyC& store, unsigned short skipBits, bool msbFirst);

    bool skip(unsigned int n);
    unsigned int popBitsUl(unsigned short n);
    unsigned long long popBitsUll(unsigned short n);
    // An n-bit two's-complement field; with minIsPositive the sign bit alone reads as 2^(n-1).
    long long popBitsSl(unsigned short n, bool minIsPositive);

    bool isSuccess() const { return m_bSuccess; }
    unsigned int getBitPosition() const { return m_uiBitPos; }

private:
    unsigned long long take(unsigned short n, int line);

    const unsigned char* m_pData;
    unsigned int m_uiSize;
    unsigned int m_uiBitPos;
    bool m_bSuccess;
    bool m_bMsbFirst;
};

} // namespace BSS::BIO
