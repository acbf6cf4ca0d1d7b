#pragma once

#include "Bss/Bss_Tsk/BSS_TSK_MsgObject.h"

#include <boost/shared_ptr.hpp>

#include <atomic>

namespace BSS::TSK {

class SubjectC;

// Called by a subject on the notifying thread. isSynchron() says whether it must run in that context.
class ObserverC
{
public:
    ObserverC() = default;
    virtual ~ObserverC();
    ObserverC(const ObserverC&) = delete;
    ObserverC& operator=(const ObserverC&) = delete;

    virtual void update(int p1, int p2, const boost::shared_ptr<MsgObjectI>& msg) = 0;
    virtual void attach(SubjectC* subject);
    virtual void detach();
    virtual bool isSynchron() = 0;

    // Called by subjects when they list or drop this observer.
    void setSubject(SubjectC* subject);
    SubjectC* getSubject() const { return m_pSubject.load(); }

private:
    std::atomic<SubjectC*> m_pSubject{nullptr};
};

// Optional interfaces through which several observers share one entry at a subject.
class GroupObserverI;

class GroupableObserverI
{
public:
    virtual ~GroupableObserverI() = default;
    virtual GroupObserverI* getGroupObserver(SubjectC* subject, bool attaching) = 0;
};

class GroupObserverI
{
public:
    virtual ~GroupObserverI() = default;
    virtual void addObserver(ObserverC* observer) = 0;
    virtual void removeObserver(ObserverC* observer, bool& wasLast) = 0;
    virtual void subjectDestroyed() = 0;
};

} // namespace BSS::TSK
