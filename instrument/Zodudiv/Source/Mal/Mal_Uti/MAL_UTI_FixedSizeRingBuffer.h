#pragma once

#include "Mal/Mal_Uti/MAL_UTI_RingBuffer.h"

namespace MAL::UTI {

// A ring buffer that carries its N storage bytes inside the object.
template <unsigned int N> class FixedSizeRingBufferC : public RingBufferC
{
public:
    FixedSizeRingBufferC() { setStorage(m_aucStorage, N); }

private:
    unsigned char m_aucStorage[N] = {};
};

} // namespace MAL::UTI
