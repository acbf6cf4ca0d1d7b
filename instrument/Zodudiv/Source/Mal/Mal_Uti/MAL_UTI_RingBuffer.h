#pragma once

#include "Mal/Mal_Uti/MAL_UTI_NoCoverage.h"
#include "Mal/Mal_Uti/MAL_UTI_RingBufferReader.h"
#include "Mal/Mal_Uti/MAL_UTI_Uncopyable.h"

#include <atomic>
#include <cstdint>
#include <thread>

namespace MAL::TSK {
class SemaphoreC;
}

namespace MAL::UTI {

// First-in first-out store of variable-length messages (2-byte little-endian length, then the payload)
// in one wrapping storage area. One writer thread and one reader thread may work at once; several
// writers or readers are serialised by the optional write and read semaphores.
class RingBufferC : private UncopyableC
{
public:
    RingBufferC() = default;
    RingBufferC(unsigned char* storage, unsigned int size);
    virtual ~RingBufferC() = default;

    // Writing side. The per-byte primitives are left out of the fuzzers' coverage (see
    // MAL_UTI_NoCoverage.h): their callers' branches on the results stay traced.
    bool startWriting();
    MAL_NO_COVERAGE bool write(const unsigned char* data, unsigned int count);
    bool inject(const unsigned char* data, unsigned int count, unsigned int offset, bool insert);
    int getWriteMsgLen() const;
    unsigned short calcWriteCheckSum(int skipOffset, int skipLength) const;
    bool endWriting();
    void rollBack();
    bool updateWriteValid(bool ok);

    // Reading side. A start on the thread that already reads returns 0 at once and asks for no
    // endReading: the read in progress ends with its own.
    int startReading();
    int startReadingLockFree();
    MAL_NO_COVERAGE bool read(unsigned char* dest, unsigned int count, bool advance);
    MAL_NO_COVERAGE bool incrementReadIndex(unsigned int count);
    unsigned short restartReading(unsigned int offset);
    MAL_NO_COVERAGE unsigned int getRemainingDataSize() const;
    unsigned short calcReadCheckSum(int skipOffset, int skipLength, unsigned int fromOffset) const;
    void endReading();
    // Payload offset of the read cursor in the current message.
    unsigned int getReadOffset() const;
    // The calling thread holds the reading side (its startReading would be a nested one).
    bool isReadByCallingThread() const { return m_oReadingThread.load() == std::this_thread::get_id(); }

    void setRingBufferReader(RingBufferReaderI* reader) { m_poReader = reader; }
    void setReadSemaphore(MAL::TSK::SemaphoreC* semaphore);
    void setWriteSemaphore(MAL::TSK::SemaphoreC* semaphore);
    void setConsumer(RingBufferConsumerC* consumer);
    MAL::TSK::SemaphoreC* getReadSemaphore() const { return m_poReadSemaphore; }
    MAL::TSK::SemaphoreC* getWriteSemaphore() const { return m_poWriteSemaphore; }

    MAL_NO_COVERAGE unsigned int getFreeSpace() const;
    MAL_NO_COVERAGE unsigned int getAllocSpace() const;
    unsigned short getMsgLen() const;
    bool freeBuffer(unsigned int count);
    void writeMsgLen(unsigned short length);
    unsigned int getCapacity() const { return m_uiSize; }
    bool isWriting() const { return m_bWriting; }

protected:
    void setStorage(unsigned char* storage, unsigned int size);

private:
    MAL_NO_COVERAGE bool internalWrite(const unsigned char* data, unsigned int count);
    void failWrite();
    // Positions here lie below three times the size: a subtraction or two in place of a division, which
    // every read and write of a field would otherwise pay several times.
    MAL_NO_COVERAGE unsigned int wrap(unsigned long long position) const
    {
        if (position < m_uiSize) {
            return static_cast<unsigned int>(position);
        }
        position -= m_uiSize;
        if (position < m_uiSize) {
            return static_cast<unsigned int>(position);
        }
        return static_cast<unsigned int>(position % m_uiSize);
    }
    MAL_NO_COVERAGE void copyIn(unsigned int position, const unsigned char* data, unsigned int count);
    MAL_NO_COVERAGE void copyOut(unsigned int position, unsigned char* dest, unsigned int count) const;
    unsigned short committedLengthAt(unsigned int position) const;
    // CRC over count stored bytes from position, leaving out skipLength bytes from skipStart on (both
    // relative to position).
    unsigned short crcOver(unsigned int position, unsigned int count, long long skipStart,
                           long long skipLength) const;

    unsigned char* m_pucStorage = nullptr;
    unsigned int m_uiSize = 0;
    RingBufferReaderI* m_poReader = nullptr;
    std::atomic<uint32_t> m_uiReadIndex{0};
    std::atomic<uint32_t> m_uiWriteIndex{0};
    std::atomic<uint32_t> m_uiMsgStart{0};
    unsigned int m_uiOpenLength = 0;
    unsigned int m_uiCurrentSize = 0;
    unsigned int m_uiCursor = 0;
    bool m_bWriting = false;
    bool m_bWriteFailed = false;
    MAL::TSK::SemaphoreC* m_poReadSemaphore = nullptr;
    MAL::TSK::SemaphoreC* m_poWriteSemaphore = nullptr;
    RingBufferConsumerC* m_poConsumer = nullptr;
    bool m_bConsumerActive = false;
    // The thread holding the reading side.
    std::atomic<std::thread::id> m_oReadingThread{};
};

} // namespace MAL::UTI
