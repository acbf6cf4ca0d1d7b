/*
 * Passes received bytes from the upstream reader down to its own consumers, and writes, discards
 * and exclusive locks up to the upstream writer. The mutex guards changes to both links and stays
 * held during the upstream calls made under it. Received data and resets run without it, straight
 * into the consumer walk of the base class. An exclusive lock belongs to the port rather than to
 * one writer, so it moves along when the writer is exchanged.
 */
#include "Bss/Bss_Bio/BSS_BIO_InBetweenPortBase.h"

#include "Bss/Bss_Err/BSS_ERR_ResultCodes.h"
#include "Bss/Bss_Err/BSS_ERR_Sys.h"
#include "Bss/Bss_Tsk/BSS_TSK_ScopedLock.h"

namespace BSS::BIO {

namespace {
const char* const c_szSource = "Source/Bss/Bss_Bio/BSS_BIO_InBetweenPortBase";
}

InBetweenPortBaseC::~InBetweenPortBaseC()
{
    if (m_poReader != nullptr) {
        SYS_Assert("!m_poReader", 0, 0, c_szSource, 71);
    }
    if (m_poWriter != nullptr) {
        SYS_Assert("!m_poWriter", 0, 0, c_szSource, 72);
    }
    // A link still open at this point is undone, so that the reader does not keep a destroyed
    // consumer.
    if (m_poReader != nullptr) {
        m_poReader->detach(this);
    }
}

bool InBetweenPortBaseC::isActive()
{
    BSS::TSK::ScopedLockC lock(m_oPortMutex);
    return m_poReader != nullptr && m_poReader->isActive();
}

void InBetweenPortBaseC::discardRd()
{
    BSS::TSK::ScopedLockC lock(m_oPortMutex);
    if (m_poReader != nullptr) {
        m_poReader->discardRd();
    }
}

// Requires a reader to be set. Observers get the upstream reader's subject, not the one this
// object inherits.
BSS::TSK::SubjectC& InBetweenPortBaseC::getReaderSubject()
{
    return m_poReader->getReaderSubject();
}

void InBetweenPortBaseC::setReader(ReaderC* reader)
{
    BSS::TSK::ScopedLockC lock(m_oPortMutex);
    // Setting the same reader again keeps this object's place among that reader's consumers.
    if (reader == m_poReader) {
        return;
    }
    if (m_poReader != nullptr) {
        m_poReader->detach(this);
    }
    m_poReader = reader;
    if (m_poReader != nullptr) {
        m_poReader->attach(this);
    }
}

void InBetweenPortBaseC::setWriter(WriterC* writer)
{
    BSS::TSK::ScopedLockC lock(m_oPortMutex);
    if (m_iExclusiveLockCount == 0) {
        m_poWriter = writer;
        return;
    }
    // The replaced writer is told of the unlock before the new one hears of the lock, so no lock
    // stays behind on it.
    if (m_poWriter != nullptr && m_poWriter != writer) {
        m_poWriter->announceExclusiveLock(false);
    }
    m_poWriter = writer;
    if (m_poWriter != nullptr) {
        m_poWriter->announceExclusiveLock(true);
    }
}

void InBetweenPortBaseC::procReadData(const unsigned char* data, unsigned short length)
{
    handleToConsumers(data, length);
}

void InBetweenPortBaseC::reset()
{
    resetConsumers();
}

int InBetweenPortBaseC::write(const unsigned char* data, unsigned short length)
{
    BSS::TSK::ScopedLockC lock(m_oPortMutex);
    if (m_poWriter == nullptr) {
        return RC_OK;
    }
    return m_poWriter->write(data, length);
}

void InBetweenPortBaseC::discardWr()
{
    BSS::TSK::ScopedLockC lock(m_oPortMutex);
    if (m_poWriter != nullptr) {
        m_poWriter->discardWr();
    }
}

void InBetweenPortBaseC::announceExclusiveLock(bool on)
{
    BSS::TSK::ScopedLockC lock(m_oPortMutex);
    if (on) {
        if (m_iExclusiveLockCount == 0 && m_poWriter != nullptr) {
            m_poWriter->announceExclusiveLock(true);
        }
        // Counted even without a writer, so that setWriter can announce an open lock to one that
        // comes later. Two locks and two unlocks send true at the first call and false at the
        // fourth.
        ++m_iExclusiveLockCount;
        return;
    }
    if (m_iExclusiveLockCount > 0) {
        if (--m_iExclusiveLockCount == 0 && m_poWriter != nullptr) {
            m_poWriter->announceExclusiveLock(false);
        }
        return;
    }
    // An unlock without a matching lock is reported and leaves the count at 0.
    SYS_Assert("false", 0, 0, c_szSource, 195);
}

} // namespace BSS::BIO
