/*
 * Pairs a subject with observers that carry their own list links, so attaching allocates no
 * memory. The subject maintains those links as a friend, and both sides can end the relation.
 */
#pragma once

#include "Mal/Mal_Tsk/MAL_TSK_ReaderWriterLock.h"
#include "Mal/Mal_Uti/MAL_UTI_Uncopyable.h"

namespace MAL::TSK {

class SubjectC;

// Called synchronously by its subject; detaches when destroyed.
class ObserverC
{
public:
    ObserverC() = default;
    virtual ~ObserverC();
    ObserverC(const ObserverC&) = delete;
    ObserverC& operator=(const ObserverC&) = delete;

    // Does nothing by default, which lets the subject use a plain ObserverC as its sentinel.
    virtual void update(unsigned short, unsigned int) {}
    virtual void attach(SubjectC* subject);
    virtual void detach();
    SubjectC* getSubject() const { return m_poSubject; }

private:
    friend class SubjectC;
    // A null m_poSubject marks a detached observer; the links have no meaning then.
    ObserverC* m_poNext = nullptr;
    ObserverC* m_poPrevious = nullptr;
    SubjectC* m_poSubject = nullptr;
};

// Notifies its observers, the last attached first, under its read lock.
class SubjectC : private MAL::UTI::UncopyableC
{
public:
    SubjectC();
    ~SubjectC();

    void attach(ObserverC* observer);
    void detach(ObserverC* observer);
    void notify(unsigned short messageId, unsigned int value);
    void notifyLockFree(unsigned short messageId, unsigned int value);
    unsigned int getNumObservers() const { return m_uiCount; }

private:
    unsigned int m_uiCount = 0;
    // Head and tail of the circular list, neither counted nor notified; linked to itself when the
    // list is empty.
    ObserverC m_oSentinel;
    ReaderWriterLockC m_oLock;
};

} // namespace MAL::TSK
