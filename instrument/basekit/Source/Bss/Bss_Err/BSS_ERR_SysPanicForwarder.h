#pragma once

#include "Bss/Bss_Err/BSS_ERR_SysPanicHandler.h"
#include "Bss/Bss_Tsk/BSS_TSK_Subject.h"

namespace BSS::ERR {

// A handler that publishes every assertion and panic as a PanicStorageC record on its subject.
class SysPanicForwarderC : public SysPanicHandlerI
{
public:
    SysPanicForwarderC();
    ~SysPanicForwarderC() override;

    BSS::TSK::SubjectC& getSubject() { return m_oSubject; }

    void HandlePanic(const char* text, unsigned int type, int param1, int param2, const char* file,
                     int line) override;
    bool HandleAssert(const char* text, int param1, int param2, const char* file, int line) override;

private:
    BSS::TSK::SubjectC m_oSubject;
};

} // namespace BSS::ERR
