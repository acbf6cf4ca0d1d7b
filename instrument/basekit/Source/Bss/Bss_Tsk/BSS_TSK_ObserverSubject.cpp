/*
 * Relays an upstream subject's notifications to its own observers through a helper observer. The
 * helper subscribes upstream when the first observer arrives and leaves after the last one has
 * gone. Until then attachLazySubject() only remembers the upstream.
 */
#include "Bss/Bss_Tsk/BSS_TSK_ObserverSubject.h"

#include "Bss/Bss_Err/BSS_ERR_SourcePath.h"
#include "Bss/Bss_Err/BSS_ERR_Sys.h"

namespace BSS::TSK {

ObserverSubjectC::ObserverSubjectC(int properties) : SubjectC(properties), m_oHelper(this) {}

ObserverSubjectC::~ObserverSubjectC()
{
    m_oHelper.detach();
}

void ObserverSubjectC::attachLazySubject(SubjectC* subject)
{
    if (m_poLazySubject != nullptr) {
        m_oHelper.detach();
    }
    m_poLazySubject = subject;
    // Observers may already be present, and attach() subscribes only on the step from zero to one,
    // so this catches up.
    if (m_poLazySubject != nullptr && getNumObservers() > 0) {
        m_oHelper.attach(m_poLazySubject);
    }
}

void ObserverSubjectC::detachLazySubject()
{
    m_oHelper.detach();
    m_poLazySubject = nullptr;
}

void ObserverSubjectC::attach(ObserverC* observer)
{
    if (getNumObservers() == 0 && m_poLazySubject != nullptr) {
        m_oHelper.attach(m_poLazySubject);
    }
    SubjectC::attach(observer);
}

void ObserverSubjectC::detach(ObserverC* observer)
{
    // Removed first, so that the count below is what remains: 1 becomes 0 and the upstream entry
    // goes.
    SubjectC::detach(observer);
    if (getNumObservers() == 0) {
        m_oHelper.detach();
    }
}

void ObserverSubjectC::ObserverSubjectObsHelperC::update(int p1, int p2,
                                                         const boost::shared_ptr<MsgObjectI>& msg)
{
    if (m_pObsSubj == nullptr) {
        SYS_Assert("m_pObsSubj", 0, 0, BSS_SOURCE_FILE, __LINE__);
        return;
    }
    m_pObsSubj->notify(p1, p2, msg);
}

bool ObserverSubjectC::ObserverSubjectObsHelperC::isSynchron()
{
    if (m_pObsSubj == nullptr) {
        SYS_Assert("m_pObsSubj", 0, 0, BSS_SOURCE_FILE, __LINE__);
        return true;
    }
    // update() runs notify() directly, so the helper counts as synchronous exactly when this
    // subject admits synchronous observers.
    return m_pObsSubj->hasProperty(SubjectC::SP_SynchronObserverAllowed);
}

} // namespace BSS::TSK
