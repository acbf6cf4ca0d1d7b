/*
 * Both copy operations go through setData, which swaps in a private copy of the bytes.
 */
#include "Bss/Bss_Tsk/BSS_TSK_Blop.h"

#include <cstring>

namespace BSS::TSK {

BlopC::BlopC(const BlopC& other)
{
    // Relies on the null member initializer: setData deletes the old pointer.
    setData(other.m_pData, other.m_iLength);
}

BlopC& BlopC::operator=(const BlopC& other)
{
    if (this != &other) {
        setData(other.m_pData, other.m_iLength);
    }
    return *this;
}

BlopC::~BlopC()
{
    delete[] m_pData;
}

void BlopC::setData(const unsigned char* data, int length)
{
    unsigned char* copy = nullptr;
    if (length > 0 && data != nullptr) {
        copy = new unsigned char[static_cast<unsigned int>(length)];
        std::memcpy(copy, data, static_cast<unsigned int>(length));
    }
    // Freed only after copying, so data may point into the current block and a throwing new leaves
    // it intact.
    delete[] m_pData;
    m_pData = copy;
    m_iLength = copy != nullptr ? length : (length > 0 ? 0 : length);
}

} // namespace BSS::TSK
