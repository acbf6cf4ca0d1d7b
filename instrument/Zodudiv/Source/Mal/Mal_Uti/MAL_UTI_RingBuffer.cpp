/*
 * Passes length-prefixed messages through a circular byte store from a writing side to a reading
 * side. The writer opens a message with startWriting, which reserves two bytes for the length,
 * adds payload, and makes it visible with endWriting; a failed message is rolled back to where it
 * began. The reader opens the oldest committed message, moves a cursor through it and gives its
 * space back in endReading. Three atomic indices join the two sides: the read index frees space,
 * the write index follows the stored bytes, and the message start bounds what the reader may open.
 */
#include "Mal/Mal_Uti/MAL_UTI_RingBuffer.h"

#include "Bss/Bss_Err/BSS_ERR_Sys.h"
#include "Mal/Mal_Tsk/MAL_TSK_Semaphore.h"
#include "Mal/Mal_Uti/MAL_UTI_Crc16.h"

#include <algorithm>
#include <cstring>

namespace MAL::UTI {

namespace {
const char* const c_szSource = "Zodudiv/Source/Mal/Mal_Uti/MAL_UTI_RingBuffer";
constexpr unsigned int c_uiSmallCopy = 8;
} // namespace

RingBufferC::RingBufferC(unsigned char* storage, unsigned int size)
{
    setStorage(storage, size);
}

void RingBufferC::setStorage(unsigned char* storage, unsigned int size)
{
    m_pucStorage = storage;
    // A null storage forces the size to 0, for which getFreeSpace reports 0, so startWriting fails
    // and no message is ever opened.
    m_uiSize = storage == nullptr ? 0 : size;
}

// Goes on at index 0 when the end of the storage is reached: with size 16, position 14 and count
// 5, two bytes go to 14 and 15 and three to 0 to 2. Callers must have checked the space and pass a
// position below the size.
void RingBufferC::copyIn(unsigned int position, const unsigned char* data, unsigned int count)
{
    if (count <= c_uiSmallCopy && count <= m_uiSize - position) {
        // The fields of a frame are a few bytes each: a call to memcpy would cost more than the copy.
        for (unsigned int i = 0; i < count; ++i) {
            m_pucStorage[position + i] = data[i];
        }
        return;
    }
    const unsigned int first = count < m_uiSize - position ? count : m_uiSize - position;
    std::memcpy(m_pucStorage + position, data, first);
    if (count > first) {
        std::memcpy(m_pucStorage, data + first, count - first);
    }
}

void RingBufferC::copyOut(unsigned int position, unsigned char* dest, unsigned int count) const
{
    if (count <= c_uiSmallCopy && count <= m_uiSize - position) {
        for (unsigned int i = 0; i < count; ++i) {
            dest[i] = m_pucStorage[position + i];
        }
        return;
    }
    const unsigned int first = count < m_uiSize - position ? count : m_uiSize - position;
    std::memcpy(dest, m_pucStorage + position, first);
    if (count > first) {
        std::memcpy(dest + first, m_pucStorage, count - first);
    }
}

unsigned int RingBufferC::getFreeSpace() const
{
    if (m_uiSize == 0) {
        return 0;
    }
    const unsigned long long r = m_uiReadIndex.load(std::memory_order_acquire);
    const unsigned long long w = m_uiWriteIndex.load(std::memory_order_relaxed);
    // One byte stays unused, so that equal indices can only mean an empty buffer. With size 16,
    // read index 5 and write index 3, 5 + 32 - 3 - 1 = 33 wraps to 1: 14 bytes are stored and one
    // more fits.
    return wrap(r + 2ULL * m_uiSize - w - 1);
}

unsigned int RingBufferC::getAllocSpace() const
{
    if (m_uiSize == 0) {
        return 0;
    }
    const unsigned long long r = m_uiReadIndex.load(std::memory_order_relaxed);
    const unsigned long long w = m_uiWriteIndex.load(std::memory_order_acquire);
    return wrap(w + m_uiSize - r);
}

// --- writing side ---

void RingBufferC::rollBack()
{
    // Nothing is erased: moving the write index back to the message start frees the open message's
    // bytes and leaves the committed ones before it alone.
    m_uiWriteIndex.store(m_uiMsgStart.load(std::memory_order_relaxed), std::memory_order_release);
    m_uiOpenLength = 0;
    m_bWriting = false;
}

void RingBufferC::failWrite()
{
    rollBack();
    m_bWriteFailed = true;
}

bool RingBufferC::updateWriteValid(bool ok)
{
    if (m_bWriteFailed) {
        return false;
    }
    if (!ok) {
        failWrite();
        return false;
    }
    return true;
}

bool RingBufferC::startWriting()
{
    if (m_poWriteSemaphore != nullptr) {
        m_poWriteSemaphore->wait(0xFFFFFFFFu);
    }
    if (m_bWriting) {
        return false;
    }
    m_bWriteFailed = false;
    m_bWriting = true;
    // Keeps room for the length, which is known only at the end. It goes through internalWrite so
    // that the consumer does not see it as data.
    const unsigned char placeholder[2] = {0, 0};
    if (!internalWrite(placeholder, 2)) {
        // The semaphore taken above stays held on this failure, so endWriting must still follow to
        // release it.
        failWrite();
        return false;
    }
    if (m_poConsumer != nullptr) {
        m_poConsumer->startOfMessage();
        m_bConsumerActive = true;
    }
    return true;
}

// The first failure rolls the whole message back, and the flag makes later writes fail until the
// next startWriting, so a message that does not fit is never committed cut short.
bool RingBufferC::internalWrite(const unsigned char* data, unsigned int count)
{
    if (m_bWriteFailed) {
        return false;
    }
    if (!m_bWriting || data == nullptr || getFreeSpace() < count) {
        failWrite();
        return false;
    }
    const unsigned int w = m_uiWriteIndex.load(std::memory_order_relaxed);
    copyIn(w, data, count);
    // Released after the copy, so a thread that acquires the new index finds the bytes in place.
    m_uiWriteIndex.store(wrap(static_cast<unsigned long long>(w) + count), std::memory_order_release);
    m_uiOpenLength += count;
    return true;
}

bool RingBufferC::write(const unsigned char* data, unsigned int count)
{
    if (!internalWrite(data, count)) {
        return false;
    }
    if (m_poConsumer != nullptr && m_bConsumerActive) {
        m_poConsumer->messageData(data, count);
    }
    return true;
}

// The offset counts payload bytes after the length prefix. An offset past the payload is refused
// and the message goes on, while null data, an overwrite past the end or a lack of space fails the
// whole message.
bool RingBufferC::inject(const unsigned char* data, unsigned int count, unsigned int offset, bool insert)
{
    if (m_bWriteFailed) {
        return false;
    }
    const unsigned int payload = m_uiOpenLength >= 2 ? m_uiOpenLength - 2 : 0;
    if (offset > payload) {
        return false;
    }
    if (data == nullptr || !m_bWriting) {
        failWrite();
        return false;
    }
    const unsigned int target = wrap(static_cast<unsigned long long>(m_uiMsgStart.load()) + 2 + offset);
    if (!insert) {
        // Only bytes already written may be overwritten; anything past them is free space or unread data.
        if (count > payload - offset) {
            failWrite();
            return false;
        }
        copyIn(target, data, count);
        return true;
    }
    if (getFreeSpace() < count) {
        failWrite();
        return false;
    }
    const unsigned int w = m_uiWriteIndex.load(std::memory_order_relaxed);
    const unsigned int moved = payload - offset;
    // Shifts the tail from its last byte down, since the old and new ranges may overlap. With a
    // payload of 5, offset 2 and count 3, bytes 4, 3 and 2 move to 7, 6 and 5, and the new data
    // fills 2 to 4.
    for (unsigned int i = moved; i > 0; --i) {
        const unsigned int from = wrap(static_cast<unsigned long long>(target) + i - 1);
        m_pucStorage[wrap(static_cast<unsigned long long>(from) + count)] = m_pucStorage[from];
    }
    copyIn(target, data, count);
    m_uiWriteIndex.store(wrap(static_cast<unsigned long long>(w) + count), std::memory_order_release);
    m_uiOpenLength += count;
    return true;
}

int RingBufferC::getWriteMsgLen() const
{
    return static_cast<int>(m_uiOpenLength) - 2;
}

void RingBufferC::writeMsgLen(unsigned short length)
{
    const unsigned int m = m_uiMsgStart.load(std::memory_order_relaxed);
    m_pucStorage[m] = static_cast<unsigned char>(length & 0xFF);
    m_pucStorage[wrap(static_cast<unsigned long long>(m) + 1)] = static_cast<unsigned char>(length >> 8);
}

bool RingBufferC::endWriting()
{
    const unsigned int n = m_uiOpenLength;
    m_uiOpenLength = 0;
    // A message that holds nothing but its two prefix bytes is dropped like a failed one.
    const bool good = m_bWriting && !m_bWriteFailed && n > 2;
    if (good) {
        // Must come before the message start moves: writeMsgLen finds the prefix through it, and
        // the reader may read the length as soon as it has moved.
        writeMsgLen(static_cast<unsigned short>(n - 2));
        m_bWriting = false;
        // Publishing the end of the committed data is the commit the reader sees.
        m_uiMsgStart.store(m_uiWriteIndex.load(std::memory_order_relaxed), std::memory_order_release);
    } else {
        const bool wasEmpty = !m_bWriteFailed;
        rollBack();
        if (wasEmpty) {
            m_bWriteFailed = true;
        }
    }
    if (m_poConsumer != nullptr && m_bConsumerActive) {
        m_poConsumer->endOfMessage(good);
        m_bConsumerActive = false;
    }
    if (m_poWriteSemaphore != nullptr) {
        m_poWriteSemaphore->signal();
    }
    // Told after the semaphore is released, so a callback that writes to this buffer does not wait
    // for its own thread.
    if (good && m_poReader != nullptr) {
        m_poReader->onNewDataAvailable(0, 0);
    }
    return good;
}

unsigned short RingBufferC::crcOver(unsigned int position, unsigned int count, long long skipStart,
                                    long long skipLength) const
{
    // The skip window, clamped to each of the (at most two) stored pieces.
    const long long skipEnd = skipStart + (skipLength > 0 ? skipLength : 0);
    // With size 16, position 12, count 10 and a skip of 2 bytes from 3, the pieces hold 4 and 6
    // bytes: the first leaves out one byte at 3, the second one byte at 0.
    const auto window = [skipStart, skipEnd](long long pieceStart, long long pieceLength, int& start,
                                             int& length) {
        const long long from = std::max(skipStart, pieceStart) - pieceStart;
        const long long to = std::min(skipEnd, pieceStart + pieceLength) - pieceStart;
        start = static_cast<int>(from < 0 ? 0 : (from > pieceLength ? pieceLength : from));
        length = static_cast<int>(to > from ? to - from : 0);
    };
    unsigned short crc = 0;
    const unsigned int first = count < m_uiSize - position ? count : m_uiSize - position;
    int start = 0;
    int length = 0;
    window(0, first, start, length);
    CRC16C::calc(m_pucStorage + position, first, crc, start, length);
    if (count > first) {
        window(first, count - first, start, length);
        CRC16C::calc(m_pucStorage, count - first, crc, start, length);
    }
    return crc;
}

unsigned short RingBufferC::calcWriteCheckSum(int skipOffset, int skipLength) const
{
    if (!m_bWriting || m_uiOpenLength <= 2) {
        return 0;
    }
    const unsigned int start = wrap(static_cast<unsigned long long>(m_uiMsgStart.load()) + 2);
    return crcOver(start, m_uiOpenLength - 2, skipOffset, skipLength);
}

// --- reading side ---

unsigned short RingBufferC::committedLengthAt(unsigned int position) const
{
    // The message start, not the write index, ends what may be read. With size 16, read index 12
    // and message start 3, 7 bytes are committed: a prefix at 12 qualifies, while position 3 has
    // nothing committed behind it and gives 0.
    const unsigned int committedEnd = m_uiMsgStart.load(std::memory_order_acquire);
    const unsigned int r = m_uiReadIndex.load(std::memory_order_relaxed);
    const unsigned int committed = wrap(static_cast<unsigned long long>(committedEnd) + m_uiSize - r);
    const unsigned int used = wrap(static_cast<unsigned long long>(position) + m_uiSize - r);
    if (m_uiSize == 0 || committed < used + 2) {
        return 0;
    }
    return static_cast<unsigned short>(
        m_pucStorage[position] | (m_pucStorage[wrap(static_cast<unsigned long long>(position) + 1)] << 8));
}

unsigned short RingBufferC::getMsgLen() const
{
    return committedLengthAt(m_uiCursor);
}

int RingBufferC::startReadingLockFree()
{
    // A cursor away from the read index means a message is already being read; restartReading
    // moves it back first to pass this check.
    if (m_uiSize == 0 || m_uiCursor != m_uiReadIndex.load(std::memory_order_relaxed)) {
        return 0;
    }
    const unsigned short length = committedLengthAt(m_uiCursor);
    if (length == 0) {
        m_uiCurrentSize = 0;
        return 0;
    }
    // Counts the prefix too: a payload of 5 gives 7, the amount endReading frees later.
    m_uiCurrentSize = length + 2u;
    if (!incrementReadIndex(2)) {
        SYS_Assert("false", 0, 0, c_szSource, 384);
        return 0;
    }
    return length;
}

int RingBufferC::startReading()
{
    if (isReadByCallingThread()) {
        // Waiting for our own semaphore would deadlock; the caller gets no message and owes no end.
        return 0;
    }
    if (m_poReadSemaphore != nullptr) {
        m_poReadSemaphore->wait(0xFFFFFFFFu);
    }
    m_oReadingThread.store(std::this_thread::get_id());
    return startReadingLockFree();
}

// All or nothing: a count beyond the rest of the message copies nothing and leaves the cursor
// where it is.
bool RingBufferC::read(unsigned char* dest, unsigned int count, bool advance)
{
    if (dest == nullptr || getRemainingDataSize() < count) {
        return false;
    }
    copyOut(m_uiCursor, dest, count);
    if (advance) {
        // Within the current message, hence within the allocated space.
        m_uiCursor = wrap(static_cast<unsigned long long>(m_uiCursor) + count);
    }
    return true;
}

bool RingBufferC::incrementReadIndex(unsigned int count)
{
    if (count > getAllocSpace()) {
        return false;
    }
    m_uiCursor = wrap(static_cast<unsigned long long>(m_uiCursor) + count);
    return true;
}

unsigned short RingBufferC::restartReading(unsigned int offset)
{
    m_uiCursor = m_uiReadIndex.load(std::memory_order_relaxed);
    startReadingLockFree();
    if (offset != 0 && !incrementReadIndex(offset)) {
        SYS_Assert("ok", 0, 0, c_szSource, 406);
    }
    return static_cast<unsigned short>(getRemainingDataSize());
}

unsigned int RingBufferC::getRemainingDataSize() const
{
    if (m_uiCurrentSize == 0 || m_uiSize == 0) {
        return 0;
    }
    const unsigned long long r = m_uiReadIndex.load(std::memory_order_relaxed);
    // With size 16, read index 12, current size 7 and cursor 14, 12 + 7 + 16 - 14 = 21 wraps to 5.
    // A cursor past the message end gives more than the current size and counts as 0.
    const unsigned int remaining = wrap(r + m_uiCurrentSize + m_uiSize - m_uiCursor);
    return remaining > m_uiCurrentSize ? 0 : remaining;
}

unsigned int RingBufferC::getReadOffset() const
{
    const unsigned long long r = m_uiReadIndex.load(std::memory_order_relaxed);
    const unsigned int used = wrap(static_cast<unsigned long long>(m_uiCursor) + m_uiSize - r);
    return used >= 2 ? used - 2 : 0;
}

unsigned short RingBufferC::calcReadCheckSum(int skipOffset, int skipLength, unsigned int fromOffset) const
{
    if (m_uiCurrentSize <= 2) {
        return 0;
    }
    const unsigned int payload = m_uiCurrentSize - 2;
    if (fromOffset >= payload) {
        return 0;
    }
    const unsigned long long r = m_uiReadIndex.load(std::memory_order_relaxed);
    const unsigned int start = wrap(r + 2 + fromOffset);
    long long skipStart = skipOffset;
    // -1 asks for a window that starts one byte after the cursor: at read offset 3 and fromOffset
    // 1 it begins at 3 + 1 - 1 = 3. Other offsets count from fromOffset.
    if (skipOffset == -1) {
        skipStart = static_cast<long long>(getReadOffset()) + 1 - fromOffset;
    }
    return crcOver(start, payload - fromOffset, skipStart, skipLength);
}

bool RingBufferC::freeBuffer(unsigned int count)
{
    if (count > getAllocSpace()) {
        return false;
    }
    const unsigned long long r = m_uiReadIndex.load(std::memory_order_relaxed);
    m_uiReadIndex.store(wrap(r + count), std::memory_order_release);
    return true;
}

// Frees the whole message whether or not it was read to its end; when none was opened, only the
// thread mark and the semaphore are given back.
void RingBufferC::endReading()
{
    if (m_uiCurrentSize != 0 && !freeBuffer(m_uiCurrentSize)) {
        SYS_Assert("freeOk", 0, 0, c_szSource, 420);
    }
    m_uiCurrentSize = 0;
    m_uiCursor = m_uiReadIndex.load(std::memory_order_relaxed);
    // Cleared before the signal, or it could wipe the mark of the next reader that gets the
    // semaphore.
    m_oReadingThread.store(std::thread::id());
    if (m_poReadSemaphore != nullptr) {
        m_poReadSemaphore->signal();
    }
}

// --- set-up ---

void RingBufferC::setReadSemaphore(MAL::TSK::SemaphoreC* semaphore)
{
    m_poReadSemaphore = semaphore;
    if (semaphore != nullptr) {
        semaphore->wait(0);
        // Leaves the semaphore signalled, so the first startReading does not wait for an
        // endReading that nobody owes.
        semaphore->signal();
    }
}

void RingBufferC::setWriteSemaphore(MAL::TSK::SemaphoreC* semaphore)
{
    m_poWriteSemaphore = semaphore;
    if (semaphore != nullptr) {
        semaphore->wait(0);
        semaphore->signal();
    }
}

void RingBufferC::setConsumer(RingBufferConsumerC* consumer)
{
    if (m_poWriteSemaphore != nullptr) {
        m_poWriteSemaphore->wait(0xFFFFFFFFu);
    }
    m_poConsumer = consumer;
    // The new consumer has seen no startOfMessage, so it gets no data or end before the next one.
    m_bConsumerActive = false;
    if (m_poWriteSemaphore != nullptr) {
        m_poWriteSemaphore->signal();
    }
}

} // namespace MAL::UTI
