#pragma once

#include "Bss/Bss_Tsk/BSS_TSK_Observer.h"
#include "Bss/Bss_Tsk/BSS_TSK_Subject.h"

namespace BSS::TSK {

// A subject that relays an upstream ("lazy") subject, subscribed only while it has observers of its own.
class ObserverSubjectC : public SubjectC
{
public:
    explicit ObserverSubjectC(int properties);
    ~ObserverSubjectC() override;

    void attachLazySubject(SubjectC* subject);
    void detachLazySubject();

    void attach(ObserverC* observer) override;
    void detach(ObserverC* observer) override;

    class ObserverSubjectObsHelperC : public ObserverC
    {
    public:
        explicit ObserverSubjectObsHelperC(ObserverSubjectC* owner) : m_pObsSubj(owner) {}
        void update(int p1, int p2, const boost::shared_ptr<MsgObjectI>& msg) override;
        bool isSynchron() override;

    private:
        ObserverSubjectC* m_pObsSubj;
    };

private:
    SubjectC* m_poLazySubject = nullptr;
    ObserverSubjectObsHelperC m_oHelper;
};

} // namespace BSS::TSK
