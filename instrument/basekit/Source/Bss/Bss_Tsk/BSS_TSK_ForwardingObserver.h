/*
 * The answer of isSynchron is fixed by the constructor's flag, while the target starts null and is
 * set separately through setTargetSubject, so the observer can exist before it has a target.
 */
#pragma once

#include "Bss/Bss_Tsk/BSS_TSK_Observer.h"

namespace BSS::TSK {

// Passes every notification on to a target subject.
class ForwardingObserverC : public ObserverC
{
public:
    explicit ForwardingObserverC(bool synchronSubjectAllowed)
        : m_bSynchronSubjectAllowed(synchronSubjectAllowed)
    {
    }

    void setTargetSubject(SubjectC* target);
    void update(int p1, int p2, const boost::shared_ptr<MsgObjectI>& msg) override;
    bool isSynchron() override { return m_bSynchronSubjectAllowed; }

private:
    bool m_bSynchronSubjectAllowed;
    SubjectC* m_poTarget = nullptr;
};

} // namespace BSS::TSK
