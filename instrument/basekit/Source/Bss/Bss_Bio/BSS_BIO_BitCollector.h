#pragma once

namespace BSS::BIO {

// Packs bit fields into a caller's byte buffer, most or least significant bit first. Bits that would pass
// the end are counted as overflow and not written.
class BitCollectorC
{
public:
    BitCollectorC(unsigned char* buffer, unsigned short size, unsigned short startBit, bool msbFirst);

    bool skip(unsigned short n);
    bool pushBitsUl(unsigned int value, unsigned short n);
    bool pushBitsUll(unsigned long long value, unsigned short n);

    unsigned int getBitPosition() const { return m_uiBitPos; }
    unsigned int getOverflow() const { return m_uiOverflow; }

private:
    bool fits(unsigned int n, int line);

    unsigned char* m_pBuffer;
    unsigned int m_uiSize;
    unsigned int m_uiBitPos;
    unsigned int m_uiOverflow;
    bool m_bMsbFirst;
};

} // namespace BSS::BIO
