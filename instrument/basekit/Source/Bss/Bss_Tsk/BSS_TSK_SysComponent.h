#pragma once

#include "Bss/Bss_Tsk/BSS_TSK_NodeList.h"

namespace BSS::TSK {

typedef int StartModeT;
typedef int StopModeT;

class SysComponentContainerC;
class SysComponentVisitorC;

// A long-lived part with three states and six life-cycle steps. Overriding steps call these defaults
// at their end, so that the component reaches the state its container expects.
class SysComponentC : public NodeC
{
public:
    enum CompContStateT { COMPCONT_STATE_EXIST = 0, COMPCONT_STATE_READY = 1, COMPCONT_STATE_RUNNING = 2 };

    SysComponentC();
    ~SysComponentC() override;

    virtual void init(StartModeT mode);
    virtual int start(StartModeT mode);
    virtual void stop(StopModeT mode);
    virtual bool waitForStop(int timeoutMs);
    virtual void kill(StopModeT mode);
    virtual void cleanup(StopModeT mode);
    virtual int getTimeOutForWait() const;
    virtual void acceptVisitor(SysComponentVisitorC& visitor);

    CompContStateT getSysComponentState() const { return m_eCompContState; }
    CompContStateT getSysComponentMaxState() const { return m_eMaxState; }
    void setSysComponentMaxState(CompContStateT maxState);
    SysComponentContainerC* getContainer() const { return m_poContainer; }

    // Bring the component up to (or down to) a target state, limited by the maximum state.
    void manageAdd(CompContStateT target);
    void manageRemove(CompContStateT target);

protected:
    void setSysComponentState(CompContStateT state) { m_eCompContState = state; }

private:
    friend class SysComponentContainerC;

    CompContStateT m_eCompContState;
    CompContStateT m_eMaxState;
    SysComponentContainerC* m_poContainer;
};

} // namespace BSS::TSK
