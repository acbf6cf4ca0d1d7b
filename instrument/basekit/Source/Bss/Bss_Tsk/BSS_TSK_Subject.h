/*
 * Declares the notifying side of the observer pattern; attach() and detach() are virtual so that a
 * subclass can react to observers coming and going.
 */
#pragma once

#include "Bss/Bss_Tsk/BSS_TSK_MsgObject.h"
#include "Bss/Bss_Tsk/BSS_TSK_Mutex.h"

#include <boost/shared_ptr.hpp>

#include <list>

namespace BSS::TSK {

class ObserverC;

// Calls its observers synchronously, in attach order, on the notifying thread.
class SubjectC
{
public:
    // Bit values, combined by OR in the constructor's properties.
    enum SubjectPropertyT { SP_SynchronObserverAllowed = 1, SP_SynchronObserverNeeded = 4 };

    explicit SubjectC(int properties);
    virtual ~SubjectC();
    SubjectC(const SubjectC&) = delete;
    SubjectC& operator=(const SubjectC&) = delete;

    virtual void attach(ObserverC* observer);
    virtual void detach(ObserverC* observer);
    int notify(int p1, int p2, const boost::shared_ptr<MsgObjectI>& msg);
    int getNumObservers();
    bool hasProperty(SubjectPropertyT property) const { return (m_ulSubjectPropertyFlags & property) != 0; }

private:
    // Not owned, and each entry is listed at most once.
    std::list<ObserverC*> m_oObservers;
    MutexC m_oMutex;
    unsigned int m_ulSubjectPropertyFlags;
};

} // namespace BSS::TSK
