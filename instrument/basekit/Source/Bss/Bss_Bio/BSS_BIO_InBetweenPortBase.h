#pragma once

#include "Bss/Bss_Bio/BSS_BIO_Reader.h"
#include "Bss/Bss_Bio/BSS_BIO_Writer.h"
#include "Bss/Bss_Tsk/BSS_TSK_Mutex.h"

namespace BSS::BIO {

// A consumer of an upstream reader that is itself a reader for its own consumers, and a writer that
// forwards to an upstream writer. Owners clear both links before destruction.
class InBetweenPortBaseC : public ReaderC, public WriterC, public ReadConsumerC
{
public:
    InBetweenPortBaseC() = default;
    ~InBetweenPortBaseC() override;

    bool isActive() override;
    void discardRd() override;
    BSS::TSK::SubjectC& getReaderSubject() override;
    virtual void setReader(ReaderC* reader);
    virtual void setWriter(WriterC* writer);
    void procReadData(const unsigned char* data, unsigned short length) override;
    void reset() override;
    // Dropped with RC_OK without an upstream writer.
    int write(const unsigned char* data, unsigned short length) override;
    void discardWr() override;
    // The upstream writer hears of the first lock and the last unlock only.
    void announceExclusiveLock(bool on) override;

private:
    BSS::TSK::MutexC m_oPortMutex;
    WriterC* m_poWriter = nullptr;
    ReaderC* m_poReader = nullptr;
    int m_iExclusiveLockCount = 0;
};

} // namespace BSS::BIO
