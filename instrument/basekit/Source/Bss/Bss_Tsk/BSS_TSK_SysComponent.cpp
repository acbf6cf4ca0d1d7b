/*
 * Supplies default life-cycle steps, which do little beyond setting the state, and the logic that
 * moves a component between states. manageAdd() climbs by init() and start(); manageRemove()
 * descends by stop(), waitForStop() and cleanup(), with kill() when a wait fails. Both decide from
 * the current state, so overriding steps must leave it correct. The visitor defaults are here too.
 */
#include "Bss/Bss_Tsk/BSS_TSK_SysComponent.h"

#include "Bss/Bss_Dbg/BSS_DBG_DbgLogFile.h"
#include "Bss/Bss_Tsk/BSS_TSK_SysComponentContainer.h"
#include "Bss/Bss_Tsk/BSS_TSK_SysComponentVisitor.h"
#include "Bss/Bss_Tsk/BSS_TSK_Task.h"

namespace BSS::TSK {

namespace {
BSS::DBG::DbgLogFileC s_oLog("Component");
}

SysComponentC::SysComponentC()
    : m_eCompContState(COMPCONT_STATE_EXIST), m_eMaxState(COMPCONT_STATE_RUNNING), m_poContainer(nullptr)
{
}

SysComponentC::~SysComponentC()
{
    m_poContainer = nullptr;
    removeFromList();
}

void SysComponentC::init(StartModeT)
{
    m_eCompContState = COMPCONT_STATE_READY;
}

int SysComponentC::start(StartModeT)
{
    m_eCompContState = COMPCONT_STATE_RUNNING;
    return 0;
}

void SysComponentC::stop(StopModeT)
{
    m_eCompContState = COMPCONT_STATE_READY;
}

bool SysComponentC::waitForStop(int)
{
    return true;
}

void SysComponentC::kill(StopModeT)
{
    m_eCompContState = COMPCONT_STATE_READY;
}

void SysComponentC::cleanup(StopModeT)
{
    m_eCompContState = COMPCONT_STATE_EXIST;
}

int SysComponentC::getTimeOutForWait() const
{
    // Milliseconds allowed for each wait in manageRemove().
    return 3000;
}

void SysComponentC::acceptVisitor(SysComponentVisitorC& visitor)
{
    visitor.visitSysComponent(*this);
}

void SysComponentC::setSysComponentMaxState(CompContStateT maxState)
{
    m_eMaxState = maxState;
    // Lowering takes effect at once. Raising climbs only as far as the container has got: a READY
    // child in a READY container stays READY.
    if (maxState < m_eCompContState) {
        manageRemove(maxState);
    } else if (m_eCompContState < maxState && m_poContainer != nullptr &&
               m_poContainer->getSysComponentState() > m_eCompContState) {
        manageAdd(m_poContainer->getSysComponentState());
    }
}

void SysComponentC::manageAdd(CompContStateT target)
{
    // A child capped at READY in a RUNNING container is only initialised.
    if (target > m_eMaxState) {
        target = m_eMaxState;
    }
    if (target == COMPCONT_STATE_READY) {
        if (m_eCompContState == COMPCONT_STATE_EXIST) {
            init(0);
        }
    } else if (target == COMPCONT_STATE_RUNNING) {
        if (m_eCompContState == COMPCONT_STATE_EXIST) {
            init(0);
        }
        if (m_eCompContState < COMPCONT_STATE_RUNNING) {
            start(0);
        }
    }
}

// From RUNNING to EXIST both blocks run and waitForStop() is called twice, because stop() leaves
// READY, which satisfies the second test. With target READY only the first block runs.
void SysComponentC::manageRemove(CompContStateT target)
{
    if (m_eCompContState == COMPCONT_STATE_RUNNING && target < COMPCONT_STATE_RUNNING) {
        const int timeout = getTimeOutForWait();
        stop(0);
        s_oLog.logPrintf(BSS::DBG::LEVEL_FINE, "SysComponentC::manageRemove wait %d ms at %d\n", timeout,
                         187);
        if (!waitForStop(timeout)) {
            kill(0);
        }
    }
    if (m_eCompContState > COMPCONT_STATE_EXIST && target == COMPCONT_STATE_EXIST) {
        const int timeout = getTimeOutForWait();
        s_oLog.logPrintf(BSS::DBG::LEVEL_FINE, "SysComponentC::manageRemove wait %d ms at %d\n", timeout,
                         207);
        // cleanup() follows even a failed wait, but only after kill().
        if (!waitForStop(timeout)) {
            kill(0);
        }
        cleanup(0);
    }
}

void SysComponentVisitorC::visitSysComponentContainer(const SysComponentContainerC& container)
{
    // Falls back to the general visit, so a visitor can override that one method and still see
    // containers.
    visitSysComponent(container);
}

void SysComponentVisitorC::leaveSysComponentContainer(const SysComponentContainerC&) {}

void SysComponentVisitorC::visitTask(const TaskC& task)
{
    visitSysComponent(task);
}

} // namespace BSS::TSK
