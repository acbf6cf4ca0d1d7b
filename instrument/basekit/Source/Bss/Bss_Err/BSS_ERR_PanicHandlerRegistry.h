/*
 * Declares a handler that holds another handler: SetShowAsserts on the registry reaches both the
 * registered handler and the subject's observers.
 */
#pragma once

#include "Bss/Bss_Err/BSS_ERR_SysPanicHandler.h"
#include "Bss/Bss_Tsk/BSS_TSK_Mutex.h"
#include "Bss/Bss_Tsk/BSS_TSK_Subject.h"

namespace BSS::ERR {

// The process-wide slot for the one panic handler; the sinks hand every event to it.
class PanicHandlerRegistryC : public SysPanicHandlerI
{
public:
    static PanicHandlerRegistryC& GetInstance();

    ~PanicHandlerRegistryC() override;

    void RegisterHandler(SysPanicHandlerI* handler, bool replace);
    void RemoveHandler(const SysPanicHandlerI* handler);
    // Returns null for an empty slot. The lock ends with the call, so the caller must know that
    // the handler is still alive.
    SysPanicHandlerI* GetHandler();
    bool HasHandler();

    void HandlePanic(const char* text, unsigned int type, int param1, int param2, const char* file,
                     int line) override;
    bool HandleAssert(const char* text, int param1, int param2, const char* file, int line) override;
    void UpdateShowAsserts(bool showAsserts) override;

    BSS::TSK::SubjectC& getShowAssertsChangedSubject() { return m_oShowAssertsChanged; }
    bool isDumpSupportAvailable() const { return false; }

private:
    PanicHandlerRegistryC();

    // Not owned: the registry only clears this pointer, so a handler must be removed before it is
    // destroyed.
    SysPanicHandlerI* m_poHandler = nullptr;
    BSS::TSK::MutexC m_oMutex;
    BSS::TSK::SubjectC m_oShowAssertsChanged;
};

} // namespace BSS::ERR
