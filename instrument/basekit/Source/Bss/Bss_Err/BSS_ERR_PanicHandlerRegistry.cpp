/*
 * Keeps one panic handler in a mutex-guarded slot and passes panics, assertions and changes of the
 * show-asserts flag on to it. The lock stays held while the handler runs, so a removal on another
 * thread waits for a running call to finish. With an empty slot, panics are dropped here and
 * assertions are answered with true.
 */
#include "Bss/Bss_Err/BSS_ERR_PanicHandlerRegistry.h"

#include "Bss/Bss_Err/BSS_ERR_Sys.h"
#include "Bss/Bss_Tsk/BSS_TSK_ScopedLock.h"

namespace BSS::ERR {

PanicHandlerRegistryC& PanicHandlerRegistryC::GetInstance()
{
    static PanicHandlerRegistryC instance;
    return instance;
}

PanicHandlerRegistryC::PanicHandlerRegistryC() : m_oShowAssertsChanged(0) {}

PanicHandlerRegistryC::~PanicHandlerRegistryC()
{
    bool stillRegistered = false;
    {
        BSS::TSK::ScopedLockC lock(m_oMutex);
        stillRegistered = m_poHandler != nullptr;
        m_poHandler = nullptr;
    }
    // Raised after the lock is released, because SYS_Assert comes back through HandleAssert, which
    // takes the same mutex. The slot is already empty by then, so no handler is called.
    if (stillRegistered) {
        SYS_Assert("false", 0, 0, "Source/Bss/Bss_Err/BSS_ERR_PanicHandlerRegistry", 58);
    }
}

void PanicHandlerRegistryC::RegisterHandler(SysPanicHandlerI* handler, bool replace)
{
    BSS::TSK::ScopedLockC lock(m_oMutex);
    // With replace false an existing handler stays; with replace true a null handler empties the
    // slot.
    if (replace || m_poHandler == nullptr) {
        m_poHandler = handler;
        if (m_poHandler != nullptr) {
            m_poHandler->SetShowAsserts(GetShowAsserts());
        }
    }
}

void PanicHandlerRegistryC::RemoveHandler(const SysPanicHandlerI* handler)
{
    BSS::TSK::ScopedLockC lock(m_oMutex);
    // A handler that has already been replaced cannot remove its successor by mistake.
    if (m_poHandler == handler) {
        m_poHandler = nullptr;
    }
}

SysPanicHandlerI* PanicHandlerRegistryC::GetHandler()
{
    BSS::TSK::ScopedLockC lock(m_oMutex);
    return m_poHandler;
}

bool PanicHandlerRegistryC::HasHandler()
{
    return GetHandler() != nullptr;
}

void PanicHandlerRegistryC::HandlePanic(const char* text, unsigned int type, int param1, int param2,
                                        const char* file, int line)
{
    BSS::TSK::ScopedLockC lock(m_oMutex);
    if (m_poHandler != nullptr) {
        m_poHandler->HandlePanic(text, type, param1, param2, file, line);
    }
}

bool PanicHandlerRegistryC::HandleAssert(const char* text, int param1, int param2, const char* file, int line)
{
    BSS::TSK::ScopedLockC lock(m_oMutex);
    if (m_poHandler == nullptr) {
        return true;
    }
    return m_poHandler->HandleAssert(text, param1, param2, file, line);
}

void PanicHandlerRegistryC::UpdateShowAsserts(bool showAsserts)
{
    BSS::TSK::ScopedLockC lock(m_oMutex);
    if (m_poHandler != nullptr) {
        m_poHandler->SetShowAsserts(showAsserts);
    }
    m_oShowAssertsChanged.notify(showAsserts ? 1 : 0, 0, boost::shared_ptr<BSS::TSK::MsgObjectI>());
}

} // namespace BSS::ERR
