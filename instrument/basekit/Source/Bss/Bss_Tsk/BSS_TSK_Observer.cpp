/*
 * Keeps an observer's back pointer in step with the subject that lists it: attach() goes through
 * the subject, which calls setSubject(), and detach() undoes both.
 */
#include "Bss/Bss_Tsk/BSS_TSK_Observer.h"

#include "Bss/Bss_Err/BSS_ERR_SourcePath.h"
#include "Bss/Bss_Err/BSS_ERR_Sys.h"
#include "Bss/Bss_Tsk/BSS_TSK_Subject.h"

namespace BSS::TSK {

ObserverC::~ObserverC()
{
    ObserverC::detach();
}

void ObserverC::attach(SubjectC* subject)
{
    if (subject == nullptr) {
        SYS_Assert("pSubj", 0, 0, BSS_SOURCE_FILE, __LINE__);
        return;
    }
    subject->attach(this);
}

void ObserverC::detach()
{
    // Cleared first, so of two concurrent detach() calls only one reaches the subject.
    SubjectC* subject = m_pSubject.exchange(nullptr);
    if (subject != nullptr) {
        subject->detach(this);
    }
}

void ObserverC::setSubject(SubjectC* subject)
{
    // Going from A straight to B asserts although B is already stored; A, null, B does not.
    SubjectC* old = m_pSubject.exchange(subject);
    if (old != nullptr && subject != nullptr && old != subject) {
        SYS_Assert("!pOldSubject || pSubject == pOldSubject", 0, 0, BSS_SOURCE_FILE, __LINE__);
    }
}

} // namespace BSS::TSK
