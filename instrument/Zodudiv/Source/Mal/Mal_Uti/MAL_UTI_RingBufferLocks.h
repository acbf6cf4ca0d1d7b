#pragma once

#include "Mal/Mal_Uti/MAL_UTI_RingBuffer.h"

namespace MAL::UTI {

// Covers the reading of one message; moved, never copied. Ends the read even when startReading
// returned 0, since the read semaphore was taken either way; a guard opened on the thread that already
// reads holds nothing, so the read in progress ends only with its own end.
class RingBufferReadLockC
{
public:
    RingBufferReadLockC() = default;
    explicit RingBufferReadLockC(RingBufferC& buffer);
    RingBufferReadLockC(RingBufferReadLockC& other);
    RingBufferReadLockC& operator=(RingBufferReadLockC& other);
    virtual ~RingBufferReadLockC();

    void endReading();
    unsigned int getRemainingDataSize() const;
    unsigned short getMessageLength() const { return m_usLength; }
    RingBufferC* getBuffer() const { return m_poBuffer; }

private:
    RingBufferC* m_poBuffer = nullptr;
    unsigned short m_usLength = 0;
};

// Covers the writing of one message; moved, never copied.
class RingBufferWriteLockC
{
public:
    RingBufferWriteLockC() = default;
    explicit RingBufferWriteLockC(RingBufferC& buffer);
    RingBufferWriteLockC(RingBufferWriteLockC& other);
    RingBufferWriteLockC& operator=(RingBufferWriteLockC& other);
    virtual ~RingBufferWriteLockC();

    // The buffer's commit result; false when the guard holds nothing.
    bool endWriting();
    bool isStarted() const { return m_bStarted; }
    RingBufferC* getBuffer() const { return m_poBuffer; }

private:
    RingBufferC* m_poBuffer = nullptr;
    bool m_bStarted = false;
};

} // namespace MAL::UTI
