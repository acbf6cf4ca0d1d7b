#pragma once

#include "Bss/Bss_Bio/BSS_BIO_ReadConsumer.h"
#include "Bss/Bss_Tsk/BSS_TSK_NodeList.h"
#include "Bss/Bss_Tsk/BSS_TSK_Subject.h"

namespace BSS::BIO {

// The source end of a byte stream: hands every received chunk to its consumers in attach order.
class ReaderC
{
public:
    ReaderC();
    virtual ~ReaderC();
    ReaderC(const ReaderC&) = delete;
    ReaderC& operator=(const ReaderC&) = delete;

    virtual void attach(ReadConsumerC* consumer);
    virtual void detach(ReadConsumerC* consumer);
    // The form a consumer uses on itself inside procReadData.
    virtual void detachWhileInCallback(ReadConsumerC* consumer);
    virtual bool isActive() { return true; }
    virtual void discardRd() {}
    virtual BSS::TSK::SubjectC& getReaderSubject() { return m_oReaderSubject; }
    virtual void handleToConsumers(const unsigned char* data, unsigned short length);

protected:
    // Calls reset() on every consumer.
    void resetConsumers();

private:
    BSS::TSK::ListC m_oConsumers;
    BSS::TSK::SubjectC m_oReaderSubject;
};

} // namespace BSS::BIO
