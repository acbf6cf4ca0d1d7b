/*
 * Passes each notification on to one target subject with its arguments unchanged, and drops it
 * while no target is set.
 */
#include "Bss/Bss_Tsk/BSS_TSK_ForwardingObserver.h"

#include "Bss/Bss_Err/BSS_ERR_SourcePath.h"
#include "Bss/Bss_Err/BSS_ERR_Sys.h"
#include "Bss/Bss_Tsk/BSS_TSK_Subject.h"

namespace BSS::TSK {

void ForwardingObserverC::setTargetSubject(SubjectC* target)
{
    if (!m_bSynchronSubjectAllowed && target != nullptr &&
        target->hasProperty(SubjectC::SP_SynchronObserverAllowed)) {
        SYS_Assert(
            "m_bSynchronSubjectAllowed || poTarget->hasProperty(SubjectC::SP_SynchronObserverAllowed) == "
            "m_bSynchronSubjectAllowed",
            0, 0, BSS_SOURCE_FILE, __LINE__);
    }
    // Only the pointer is kept, so the target must stay alive until it is replaced or
    // notifications cease.
    m_poTarget = target;
}

void ForwardingObserverC::update(int p1, int p2, const boost::shared_ptr<MsgObjectI>& msg)
{
    if (m_poTarget != nullptr) {
        m_poTarget->notify(p1, p2, msg);
    }
}

} // namespace BSS::TSK
