/*
 * Wraps each assertion or panic in a shared message and notifies the subject's observers with it,
 * so several of them can read one record without copying it.
 */
#include "Bss/Bss_Err/BSS_ERR_SysPanicForwarder.h"

#include "Bss/Bss_Err/BSS_ERR_PanicStorage.h"
#include "Bss/Bss_Tsk/BSS_TSK_MsgObject.h"

namespace BSS::ERR {

using PanicMsgT = BSS::TSK::MsgObjectT<PanicStorageC>;

SysPanicForwarderC::SysPanicForwarderC() : m_oSubject(0) {}

SysPanicForwarderC::~SysPanicForwarderC() = default;

bool SysPanicForwarderC::HandleAssert(const char* text, int param1, int param2, const char* file, int line)
{
    // This constructor leaves the type at 0. Text and file become std::string, so neither may be
    // null.
    boost::shared_ptr<BSS::TSK::MsgObjectI> msg(new PanicMsgT(PT_Assert, text, param1, param2, file, line));
    m_oSubject.notify(0, 0, msg);
    return true;
}

void SysPanicForwarderC::HandlePanic(const char* text, unsigned int type, int param1, int param2,
                                     const char* file, int line)
{
    boost::shared_ptr<BSS::TSK::MsgObjectI> msg(
        new PanicMsgT(PT_Panic, text, type, param1, param2, file, line));
    m_oSubject.notify(0, 0, msg);
}

} // namespace BSS::ERR
