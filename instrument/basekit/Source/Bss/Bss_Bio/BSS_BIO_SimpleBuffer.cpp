/*
 * Manages one heap block with a capacity and a used length. Writes append, clean empties the
 * buffer but keeps the block, and clear gives the block back. Copies are deep, so no two buffers
 * share a block.
 */
#include "Bss/Bss_Bio/BSS_BIO_SimpleBuffer.h"

#include "Bss/Bss_Err/BSS_ERR_ResultCodes.h"
#include "Bss/Bss_Err/BSS_ERR_Sys.h"

#include <cstdlib>
#include <cstring>

namespace BSS::BIO {

SimpleBufferC::SimpleBufferC(unsigned short capacity)
{
    alloc(capacity);
}

SimpleBufferC::SimpleBufferC(const unsigned char* data, unsigned short length)
{
    // With null data the buffer has its capacity but stays empty.
    if (alloc(length) && data != nullptr) {
        std::memcpy(m_pucBuffer, data, length);
        m_usLength = length;
    }
}

SimpleBufferC::SimpleBufferC(const SimpleBufferC& other)
{
    assign(other);
}

SimpleBufferC& SimpleBufferC::operator=(const SimpleBufferC& other)
{
    // Assigning to itself would free the block in alloc before it is copied.
    if (&other != this) {
        assign(other);
    }
    return *this;
}

SimpleBufferC::~SimpleBufferC()
{
    clear();
}

bool SimpleBufferC::alloc(unsigned short capacity)
{
    // The old contents are gone even if the allocation fails; the buffer then has capacity 0.
    clear();
    // calloc may answer null for size 0, which would look like a failure, so one byte is
    // requested.
    m_pucBuffer = static_cast<unsigned char*>(std::calloc(capacity == 0 ? 1 : capacity, 1));
    if (m_pucBuffer == nullptr) {
        return false;
    }
    m_usCapacity = capacity;
    return true;
}

void SimpleBufferC::assign(const SimpleBufferC& other)
{
    if (alloc(other.m_usCapacity) && other.m_pucBuffer != nullptr) {
        std::memcpy(m_pucBuffer, other.m_pucBuffer, other.m_usCapacity);
        m_usLength = other.m_usLength;
    }
}

int SimpleBufferC::write(const unsigned char* data, unsigned short length)
{
    // Added in 32 bits: 65000 + 1000 would wrap to 464 in 16 bits and seem to fit.
    if (static_cast<unsigned int>(m_usLength) + length > m_usCapacity) {
        return RC_BUFFER_TOO_SMALL;
    }
    // Without a block the capacity is 0, so only an empty write gets this far.
    if (m_pucBuffer == nullptr) {
        SYS_Assert("__null != m_puiBuffer", 0, 0, "Source/Bss/Bss_Bio/BSS_BIO_Reader", 573);
        return RC_BUFFER_ERROR;
    }
    if (length > 0) {
        std::memcpy(m_pucBuffer + m_usLength, data, length);
    }
    m_usLength = static_cast<unsigned short>(m_usLength + length);
    return RC_OK;
}

void SimpleBufferC::clean()
{
    if (m_pucBuffer != nullptr) {
        // Bytes behind the used length are still zero from the allocation.
        std::memset(m_pucBuffer, 0, m_usLength);
    }
    m_usLength = 0;
}

void SimpleBufferC::clear()
{
    std::free(m_pucBuffer);
    m_pucBuffer = nullptr;
    m_usCapacity = 0;
    m_usLength = 0;
}

} // namespace BSS::BIO
