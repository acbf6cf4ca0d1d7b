/*
 * Scope guards that pair the ring buffer's start and end calls, so the end also runs when a scope
 * is left early. A guard keeps its buffer pointer as long as it owes an end, and copying or
 * assigning takes that duty from the source. Destroying a write guard ends the message, which
 * commits its payload unless the write failed or was rolled back.
 */
#include "Mal/Mal_Uti/MAL_UTI_RingBufferLocks.h"

namespace MAL::UTI {

RingBufferReadLockC::RingBufferReadLockC(RingBufferC& buffer)
{
    if (buffer.isReadByCallingThread()) {
        // m_poBuffer stays null, so this guard's destructor cannot end the outer read.
        return;
    }
    m_poBuffer = &buffer;
    const int length = buffer.startReading();
    m_usLength = static_cast<unsigned short>(length > 0 ? length : 0);
}

RingBufferReadLockC::RingBufferReadLockC(RingBufferReadLockC& other)
    : m_poBuffer(other.m_poBuffer), m_usLength(other.m_usLength)
{
    other.m_poBuffer = nullptr;
}

RingBufferReadLockC& RingBufferReadLockC::operator=(RingBufferReadLockC& other)
{
    if (&other != this) {
        // Ends the message held so far first, or its read semaphore would stay taken.
        endReading();
        m_poBuffer = other.m_poBuffer;
        m_usLength = other.m_usLength;
        other.m_poBuffer = nullptr;
    }
    return *this;
}

RingBufferReadLockC::~RingBufferReadLockC()
{
    endReading();
}

void RingBufferReadLockC::endReading()
{
    if (m_poBuffer != nullptr) {
        RingBufferC* buffer = m_poBuffer;
        m_poBuffer = nullptr;
        buffer->endReading();
    }
}

unsigned int RingBufferReadLockC::getRemainingDataSize() const
{
    return m_poBuffer == nullptr ? 0 : m_poBuffer->getRemainingDataSize();
}

// Keeps the buffer even when startWriting fails, since endWriting must still release the write
// semaphore.
RingBufferWriteLockC::RingBufferWriteLockC(RingBufferC& buffer)
    : m_poBuffer(&buffer), m_bStarted(buffer.startWriting())
{
}

RingBufferWriteLockC::RingBufferWriteLockC(RingBufferWriteLockC& other)
    : m_poBuffer(other.m_poBuffer), m_bStarted(other.m_bStarted)
{
    other.m_poBuffer = nullptr;
    other.m_bStarted = false;
}

RingBufferWriteLockC& RingBufferWriteLockC::operator=(RingBufferWriteLockC& other)
{
    if (&other != this) {
        endWriting();
        m_poBuffer = other.m_poBuffer;
        m_bStarted = other.m_bStarted;
        other.m_poBuffer = nullptr;
        other.m_bStarted = false;
    }
    return *this;
}

RingBufferWriteLockC::~RingBufferWriteLockC()
{
    endWriting();
}

bool RingBufferWriteLockC::endWriting()
{
    if (m_poBuffer == nullptr) {
        return false;
    }
    RingBufferC* buffer = m_poBuffer;
    // Cleared first, so a later call or the destructor does not end the message again.
    m_poBuffer = nullptr;
    m_bStarted = false;
    return buffer->endWriting();
}

} // namespace MAL::UTI
