#pragma once

#include "Mal/Mal_Uti/MAL_UTI_NoCoverage.h"

namespace MAL::UTI {

// CRC-16/ARC (reflected polynomial 0xA001); the caller supplies the start value, no final XOR.
class CRC16C
{
public:
    MAL_NO_COVERAGE static void calc(const unsigned char* data, unsigned int length, unsigned short& crc);
    // Leaves out the bytes at indices skipStart <= i < skipStart + skipLength.
    MAL_NO_COVERAGE static void calc(const unsigned char* data, unsigned int length, unsigned short& crc,
                                     int skipStart, int skipLength);

    static const unsigned short m_aunCRCTable[256];
};

} // namespace MAL::UTI
