#pragma once

#include "Mal/Mal_Tsk/MAL_TSK_List.h"
#include "Mal/Mal_Uti/MAL_UTI_Uncopyable.h"

namespace MAL::TSK {

// A life-cycle component: 0 created or cleaned up, 1 initialised, stopped or killed, 2 started.
class SysComponentC : public NodeC, private MAL::UTI::UncopyableC
{
public:
    SysComponentC() = default;
    ~SysComponentC() override = default;

    virtual void init() { m_iState = 1; }
    virtual void start() { m_iState = 2; }
    virtual void stop() { m_iState = 1; }
    virtual bool waitForStop(int) { return true; }
    virtual void kill() { m_iState = 1; }
    virtual void cleanup() { m_iState = 0; }
    int getState() const { return m_iState; }

protected:
    int m_iState = 0;
};

// Drives its children: up first to last after its own step, down last to first before it. Logs each
// step to the logger "SysComponent" at level 0.
class SysComponentContainerC : public SysComponentC
{
public:
    void init() override;
    void start() override;
    void stop() override;
    // With 0 or -1 each child gets that value; otherwise the children share one deadline.
    bool waitForStop(int timeoutMs) override;
    void kill() override;
    void cleanup() override;

    // A child added to a running container is brought up to its state; a removed one is brought down.
    void addComponent(SysComponentC* component);
    void removeComponent(SysComponentC* component);
    SysComponentC* getFirst() { return static_cast<SysComponentC*>(m_oChildren.getFirst()); }
    SysComponentC* getNext(SysComponentC* c) { return static_cast<SysComponentC*>(m_oChildren.getNext(c)); }
    SysComponentC* getLast() { return static_cast<SysComponentC*>(m_oChildren.getLast()); }
    SysComponentC* getPrevious(SysComponentC* c)
    {
        return static_cast<SysComponentC*>(m_oChildren.getPrevious(c));
    }
    unsigned int getNumOfNodes() { return m_oChildren.getNumOfNodes(); }

private:
    void manageAdd(SysComponentC* component) const;
    void manageRemove(SysComponentC* component) const;

    ListC m_oChildren;
    bool m_bManageChildren = true;
};

} // namespace MAL::TSK
