#pragma once

#include "Bss/Bss_Tsk/BSS_TSK_Mutex.h"
#include "Bss/Bss_Tsk/BSS_TSK_NodeList.h"
#include "Bss/Bss_Tsk/BSS_TSK_SysComponent.h"

namespace BSS::TSK {

// A component whose children follow its life-cycle steps: init and start from the first child to the
// last, stop, waitForStop, kill and cleanup from the last to the first. A child added to a running
// container is brought up at once; a removed child is brought down.
class SysComponentContainerC : public SysComponentC
{
public:
    SysComponentContainerC();
    ~SysComponentContainerC() override;

    void init(StartModeT mode) override;
    int start(StartModeT mode) override;
    void stop(StopModeT mode) override;
    bool waitForStop(int timeoutMs) override;
    void kill(StopModeT mode) override;
    void cleanup(StopModeT mode) override;
    void acceptVisitor(SysComponentVisitorC& visitor) override;

    void addComponent(SysComponentC* component);
    virtual void insertBefore(SysComponentC* existing, SysComponentC* component);
    virtual void insertAfter(SysComponentC* existing, SysComponentC* component);
    void removeComponent(SysComponentC* component);

    virtual SysComponentC* getFirst();
    virtual SysComponentC* getNext(SysComponentC* component);
    virtual SysComponentC* getLast();
    virtual SysComponentC* getPrevious(SysComponentC* component);
    virtual int getNumOfNodes();

    using SysComponentC::manageAdd;
    using SysComponentC::manageRemove;

    LockC& getReadLock() { return m_oChildren.getReadLock(); }
    LockC& getWriteLock() { return m_oChildren.getWriteLock(); }
    bool isTraversing() const { return m_iTraversalDepth > 0; }

protected:
    // The lock every life-cycle step and child change holds; a subclass that changes its children under
    // a lock of its own takes this one first, since the steps log under it and a log consumer may call in.
    LockC& getContainerLock() { return m_oLock; }

private:
    enum AdditionT { ADD_LAST, ADD_BEFORE, ADD_AFTER };

    void addImpl(AdditionT where, SysComponentC* existing, SysComponentC* component);
    void manageAdd(SysComponentC* component);
    void manageRemove(SysComponentC* component);
    void logChildChange(const char* format, SysComponentC* component);
    void expectState(SysComponentC& child, CompContStateT expected, const char* expression,
                     const char* missingBaseCall, int line);

    // Walks the children from the first (or the last) with the traversal depth raised; the following
    // child is taken before fn runs, so a child may leave during its own step. Stops when fn answers false.
    template <typename Fn> bool walkChildren(bool reverse, Fn fn)
    {
        struct DepthC
        {
            explicit DepthC(int& depth) : m_riDepth(depth) { ++m_riDepth; }
            ~DepthC() { --m_riDepth; }
            int& m_riDepth;
        } depth(m_iTraversalDepth);
        for (SysComponentC* act = reverse ? getLast() : getFirst(); act != nullptr;) {
            SysComponentC* following = reverse ? getPrevious(act) : getNext(act);
            if (!fn(*act)) {
                return false;
            }
            act = following;
        }
        return true;
    }

    ListC m_oChildren;
    int m_iTraversalDepth;
    MutexC m_oLock;
};

} // namespace BSS::TSK
