/*
 * Keeps the list of observers and passes each notification to them under one mutex. attach() and
 * detach() first ask whether a group stands in for the observer; if so, the list holds the group's
 * entry and the group is given the member. After changing the list they set the observer's back
 * pointer, on which the observer's own detach() relies.
 */
#include "Bss/Bss_Tsk/BSS_TSK_Subject.h"

#include "Bss/Bss_Err/BSS_ERR_SourcePath.h"
#include "Bss/Bss_Err/BSS_ERR_Sys.h"
#include "Bss/Bss_Tsk/BSS_TSK_Observer.h"
#include "Bss/Bss_Tsk/BSS_TSK_ScopedLock.h"

#include <algorithm>

namespace BSS::TSK {

namespace {

// The group entry that represents a groupable observer at this subject, or null.
ObserverC* groupEntryOf(ObserverC* observer, SubjectC* subject, bool attaching, GroupObserverI*& group)
{
    group = nullptr;
    if (auto* groupable = dynamic_cast<GroupableObserverI*>(observer)) {
        group = groupable->getGroupObserver(subject, attaching);
        // A group that is not itself an observer cannot be listed, so it is ignored and the
        // observer gets its own entry.
        if (auto* entry = dynamic_cast<ObserverC*>(group)) {
            return entry;
        }
        group = nullptr;
    }
    return nullptr;
}

} // namespace

SubjectC::SubjectC(int properties) : m_ulSubjectPropertyFlags(static_cast<unsigned int>(properties))
{
    // Needed implies allowed: properties 4 become 5. With 4 alone, attach() would assert for every
    // observer.
    if ((m_ulSubjectPropertyFlags & SP_SynchronObserverNeeded) != 0) {
        m_ulSubjectPropertyFlags |= SP_SynchronObserverAllowed;
    }
}

SubjectC::~SubjectC()
{
    ScopedLockC lock(m_oMutex);
    for (ObserverC* observer : m_oObservers) {
        // Clears the back pointer, so that a later ObserverC::detach() does not call a destroyed
        // subject.
        observer->setSubject(nullptr);
        // The list holds only the group's entry, not its members, so the group itself is told that
        // the subject has gone.
        if (auto* group = dynamic_cast<GroupObserverI*>(observer)) {
            group->subjectDestroyed();
        }
    }
    m_oObservers.clear();
}

void SubjectC::attach(ObserverC* observer)
{
    if (observer == nullptr) {
        SYS_Assert("false", 0, 0, BSS_SOURCE_FILE, __LINE__);
        return;
    }
    const bool synchron = observer->isSynchron();
    if ((m_ulSubjectPropertyFlags & SP_SynchronObserverAllowed) == 0 && synchron) {
        SYS_Assert("(m_ulSubjectPropertyFlags & SP_SynchronObserverAllowed) > 0 || !pObserver->isSynchron()",
                   0, 0, BSS_SOURCE_FILE, __LINE__);
    }
    if ((m_ulSubjectPropertyFlags & SP_SynchronObserverNeeded) != 0 && !synchron) {
        SYS_Assert("(m_ulSubjectPropertyFlags & SP_SynchronObserverNeeded) == 0 || pObserver->isSynchron()",
                   0, 0, BSS_SOURCE_FILE, __LINE__);
    }
    {
        ScopedLockC lock(m_oMutex);
        GroupObserverI* group = nullptr;
        ObserverC* entry = groupEntryOf(observer, this, true, group);
        if (group != nullptr) {
            group->addObserver(observer);
        } else {
            entry = observer;
        }
        // Attaching twice, or adding a second member to a group, leaves one entry.
        if (std::find(m_oObservers.begin(), m_oObservers.end(), entry) == m_oObservers.end()) {
            m_oObservers.push_back(entry);
        }
    }
    observer->setSubject(this);
}

void SubjectC::detach(ObserverC* observer)
{
    if (observer == nullptr) {
        SYS_Assert("false", 0, 0, BSS_SOURCE_FILE, __LINE__);
        return;
    }
    {
        ScopedLockC lock(m_oMutex);
        GroupObserverI* group = nullptr;
        ObserverC* entry = groupEntryOf(observer, this, false, group);
        if (group != nullptr) {
            bool wasLast = false;
            group->removeObserver(observer, wasLast);
            // The shared entry stays until its last member has gone.
            if (wasLast) {
                m_oObservers.remove(entry);
            }
        } else {
            m_oObservers.remove(observer);
        }
    }
    observer->setSubject(nullptr);
}

int SubjectC::notify(int p1, int p2, const boost::shared_ptr<MsgObjectI>& msg)
{
    // Held through all updates, so attach() and detach() on other threads wait until the round
    // ends.
    ScopedLockC lock(m_oMutex);
    for (auto it = m_oObservers.begin(); it != m_oObservers.end();) {
        ObserverC* observer = *it;
        ++it; // taken first: the observer may detach itself
        observer->update(p1, p2, msg);
    }
    return 0;
}

int SubjectC::getNumObservers()
{
    ScopedLockC lock(m_oMutex);
    // Counts list entries, so a whole group counts as one.
    return static_cast<int>(m_oObservers.size());
}

} // namespace BSS::TSK
