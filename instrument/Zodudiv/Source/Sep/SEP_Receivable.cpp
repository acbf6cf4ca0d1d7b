/*
 * Hands received frames over to their users, either decoded into an object or, for replies, as a
 * private copy that frees the link's buffer.
 */
#include "Sep/SEP_Receivable.h"

#include <algorithm>

namespace SEP {

bool ReceivableC::readAll(MAL::UTI::SerializableI& object)
{
    // The local guard takes the message and lets it go on return, even when serialize fails.
    ReadLockC lock;
    lock.takeOver(m_oReadLock);
    return object.serialize(lock);
}

ReceivedReplyC::~ReceivedReplyC()
{
    m_oReadLock.endReading(); // before the storage it reads goes
}

bool ReceivedReplyC::copyFrom(ReadLockC& lock)
{
    MAL::UTI::RingBufferC* source = lock.getBuffer();
    if (source == nullptr || lock.getCoder() == nullptr) {
        lock.endReading();
        return false;
    }
    // An earlier copy must be released before its storage is replaced below.
    m_oReadLock.endReading();
    // Taken before the rewind, which would lose the position after the preamble.
    const unsigned int cursor = source->getReadOffset();
    const unsigned int length = source->restartReading(0);
    const unsigned int capacity = length + 3;
    m_pStorage.reset(new unsigned char[capacity]);
    m_pBuffer = std::make_unique<MAL::UTI::RingBufferC>(m_pStorage.get(), capacity);
    m_pCoder = lock.getCoder()->createReader(*m_pBuffer);
    bool ok = m_pBuffer->startWriting();
    unsigned char chunk[32];
    for (unsigned int done = 0; ok && done < length;) {
        const unsigned int step = std::min<unsigned int>(sizeof chunk, length - done);
        ok = source->read(chunk, step, true) && m_pBuffer->write(chunk, step);
        done += step;
    }
    // endWriting stands first so that it runs even after a failed chunk.
    ok = m_pBuffer->endWriting() && ok;
    lock.endReading();
    if (!ok) {
        return false;
    }
    ReadLockC copy(*m_pBuffer);
    copy.setCoder(m_pCoder.get());
    // The copy holds the whole frame, so its cursor is moved past the preamble to the first field.
    m_pBuffer->restartReading(cursor);
    m_oReadLock.takeOver(copy);
    return true;
}

} // namespace SEP
