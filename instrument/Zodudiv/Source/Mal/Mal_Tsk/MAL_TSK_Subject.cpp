/*
 * Keeps observers in a circular doubly linked list threaded through the observers themselves; a
 * sentinel spares insertion and removal any end cases. Attaching and detaching change the links
 * under the write lock, while notify() walks them under the read lock. Each observer points back
 * to its subject, so it is in one list at a time and can unlink itself.
 */
#include "Mal/Mal_Tsk/MAL_TSK_Subject.h"

#include "MAL_TSK_Mutex.h"

namespace MAL::TSK {

ObserverC::~ObserverC()
{
    detach();
}

void ObserverC::attach(SubjectC* subject)
{
    if (subject != nullptr) {
        subject->attach(this);
    }
}

void ObserverC::detach()
{
    if (m_poSubject != nullptr) {
        m_poSubject->detach(this);
    }
}

SubjectC::SubjectC()
{
    m_oSentinel.m_poNext = &m_oSentinel;
    m_oSentinel.m_poPrevious = &m_oSentinel;
}

SubjectC::~SubjectC()
{
    MutexGuardC guard(m_oLock.getWriteLock());
    // Clearing the back pointers keeps a later detach() by a surviving observer from reaching this
    // destroyed subject.
    for (ObserverC* o = m_oSentinel.m_poNext; o != &m_oSentinel; o = o->m_poNext) {
        o->m_poSubject = nullptr;
    }
    m_oSentinel.m_poNext = &m_oSentinel;
    m_oSentinel.m_poPrevious = &m_oSentinel;
}

void SubjectC::attach(ObserverC* observer)
{
    if (observer == nullptr) {
        return;
    }
    // An observer already attached, even to this subject, is unlinked first; attaching again moves
    // it to the front and leaves the count unchanged.
    if (observer->m_poSubject != nullptr) {
        observer->m_poSubject->detach(observer);
    }
    MutexGuardC guard(m_oLock.getWriteLock());
    observer->m_poPrevious = &m_oSentinel;
    observer->m_poNext = m_oSentinel.m_poNext;
    m_oSentinel.m_poNext->m_poPrevious = observer;
    m_oSentinel.m_poNext = observer;
    observer->m_poSubject = this;
    ++m_uiCount;
}

void SubjectC::detach(ObserverC* observer)
{
    if (observer == nullptr) {
        return;
    }
    MutexGuardC guard(m_oLock.getWriteLock());
    // Makes a second detach, or one for another subject's observer, change nothing.
    if (observer->m_poSubject != this) {
        return;
    }
    observer->m_poPrevious->m_poNext = observer->m_poNext;
    observer->m_poNext->m_poPrevious = observer->m_poPrevious;
    observer->m_poNext = nullptr;
    observer->m_poPrevious = nullptr;
    observer->m_poSubject = nullptr;
    --m_uiCount;
}

void SubjectC::notify(unsigned short messageId, unsigned int value)
{
    MutexGuardC guard(m_oLock.getReadLock());
    notifyLockFree(messageId, value);
}

// Takes no lock itself: the caller must keep other threads from changing the list meanwhile.
void SubjectC::notifyLockFree(unsigned short messageId, unsigned int value)
{
    for (ObserverC* o = m_oSentinel.m_poNext; o != &m_oSentinel;) {
        // Read before the call, since detaching this observer during update() nulls its m_poNext.
        ObserverC* next = o->m_poNext;
        o->update(messageId, value);
        o = next;
    }
}

} // namespace MAL::TSK
