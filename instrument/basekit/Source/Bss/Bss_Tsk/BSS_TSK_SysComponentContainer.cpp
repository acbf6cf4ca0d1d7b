/*
 * Runs the life cycle of a list of child components and is a component itself, so containers nest.
 * The state-changing steps take the lock, walk the children and add the base-class step for the
 * container's own state. init(), start() and kill() set that state after the children, stop() and
 * cleanup() before them. Adding a child brings it up towards the container's state, and removing
 * one takes it down to EXIST before it leaves the list. Both are refused during a traversal.
 */
#include "Bss/Bss_Tsk/BSS_TSK_SysComponentContainer.h"

#include "Bss/Bss_Dbg/BSS_DBG_DbgLogFile.h"
#include "Bss/Bss_Dbg/BSS_DBG_Thread.h"
#include "Bss/Bss_Err/BSS_ERR_SourcePath.h"
#include "Bss/Bss_Err/BSS_ERR_Sys.h"
#include "Bss/Bss_Os/BSS_HAL_TypeName.h"
#include "Bss/Bss_Tsk/BSS_TSK_ScopedLock.h"
#include "Bss/Bss_Tsk/BSS_TSK_SysComponentVisitor.h"

#include <boost/numeric/conversion/converter_policies.hpp>

#include <chrono>
#include <cstring>

namespace BSS::TSK {

namespace {

BSS::DBG::DbgLogFileC s_oStepLog("Component");
BSS::DBG::DbgLogFileC s_oChildLog("SysComponentContainer");

// The type name is built only when the level is on; the format must hold exactly one %s.
void logStep(unsigned int level, const char* format, const SysComponentC& component)
{
    if (s_oStepLog.isLogging(level)) {
        s_oStepLog.logPrintf(level, format, BSS::HAL::getTypeNameOf(component).c_str());
    }
}

} // namespace

SysComponentContainerC::SysComponentContainerC() : m_iTraversalDepth(0) {}

SysComponentContainerC::~SysComponentContainerC()
{
    ScopedLockC lock(m_oLock);
    // The children outlive the container; they only leave its list.
    while (SysComponentC* child = getFirst()) {
        // No life-cycle step runs here, so a child keeps its state. With the back pointer cleared,
        // a later change of its maximum state does not consult the destroyed container.
        child->m_poContainer = nullptr;
        m_oChildren.remove(child);
    }
}

SysComponentC* SysComponentContainerC::getFirst()
{
    // The cast holds because addImpl() inserts only SysComponentC objects.
    return static_cast<SysComponentC*>(m_oChildren.getFirst());
}

SysComponentC* SysComponentContainerC::getNext(SysComponentC* component)
{
    return static_cast<SysComponentC*>(m_oChildren.getNext(component));
}

SysComponentC* SysComponentContainerC::getLast()
{
    return static_cast<SysComponentC*>(m_oChildren.getLast());
}

SysComponentC* SysComponentContainerC::getPrevious(SysComponentC* component)
{
    return static_cast<SysComponentC*>(m_oChildren.getPrevious(component));
}

int SysComponentContainerC::getNumOfNodes()
{
    return m_oChildren.getNumOfNodes();
}

// Checks after a step that the child reached the state set by the default step, which catches an
// override that omits the base call. It reports but does not correct the state. The line comes
// from the caller, so the assertion points at the step concerned.
void SysComponentContainerC::expectState(SysComponentC& child, CompContStateT expected,
                                         const char* expression, const char* missingBaseCall, int line)
{
    if (child.m_eCompContState == expected) {
        return;
    }
    if (missingBaseCall != nullptr) {
        logStep(6, missingBaseCall, child);
    }
    SYS_Assert(expression, 0, 0, BSS_SOURCE_FILE, line);
}

void SysComponentContainerC::init(StartModeT mode)
{
    ScopedLockC lock(m_oLock);
    logStep(3, "SysComponentContainerC::init() begin %s\r\n", *this);
    walkChildren(false, [&](SysComponentC& act) {
        logStep(4, "SysComponentContainerC::init() init component %s\r\n", act);
        // A child capped at EXIST is left alone; raising its maximum can bring it up later.
        if (act.m_eMaxState > COMPCONT_STATE_EXIST) {
            act.init(mode);
            expectState(act, COMPCONT_STATE_READY, "pAct->m_eCompContState == COMPCONT_STATE_READY", nullptr,
                        __LINE__);
        }
        return true;
    });
    // Set last, so the container becomes READY only after its children have been initialised.
    SysComponentC::init(mode);
    logStep(3, "SysComponentContainerC::init() end %s\r\n", *this);
}

int SysComponentContainerC::start(StartModeT mode)
{
    ScopedLockC lock(m_oLock);
    logStep(3, "SysComponentContainerC::start() begin %s\r\n", *this);
    walkChildren(false, [&](SysComponentC& act) {
        logStep(4, "SysComponentContainerC::start() start component %s\r\n", act);
        // Needs the full maximum: a child capped at READY stays there while the container runs.
        if (act.m_eMaxState == COMPCONT_STATE_RUNNING) {
            act.start(mode);
            expectState(act, COMPCONT_STATE_RUNNING, "pAct->m_eCompContState == COMPCONT_STATE_RUNNING",
                        "SysComponentContainerC::start() start component %s, base class call missing!\r\n",
                        __LINE__);
        }
        return true;
    });
    SysComponentC::start(mode);
    logStep(3, "SysComponentContainerC::start() end %s\r\n", *this);
    return 0;
}

void SysComponentContainerC::stop(StopModeT mode)
{
    ScopedLockC lock(m_oLock);
    // Lowered before the children stop. A child whose maximum is raised to RUNNING meanwhile finds
    // the container only READY and is not started again.
    SysComponentC::stop(mode);
    logStep(3, "SysComponentContainerC::stop() begin %s\r\n", *this);
    walkChildren(true, [&](SysComponentC& act) {
        logStep(4, "SysComponentContainerC::stop() stop component %s\r\n", act);
        if (act.m_eCompContState == COMPCONT_STATE_RUNNING) {
            act.stop(mode);
            expectState(act, COMPCONT_STATE_READY, "pAct->m_eCompContState == COMPCONT_STATE_READY",
                        "SysComponentContainerC::stop() stop component %s, base class call missing!\r\n",
                        __LINE__);
        }
        return true;
    });
    logStep(3, "SysComponentContainerC::stop() end %s\r\n", *this);
}

bool SysComponentContainerC::waitForStop(int timeoutMs)
{
    // The values -1 and 0 go to each child unchanged; anything below -1 throws before the lock is
    // taken.
    if (timeoutMs < -1) {
        throw boost::numeric::negative_overflow();
    }
    ScopedLockC lock(m_oLock);
    logStep(3, "SysComponentContainerC::waitForStop() begin %s\r\n", *this);
    const auto begin = std::chrono::steady_clock::now();
    const bool result = walkChildren(true, [&](SysComponentC& act) {
        logStep(4, "SysComponentContainerC::waitForStop() waitForStop component %s\r\n", act);
        int budget = timeoutMs;
        if (timeoutMs > 0) {
            // One budget for all children: each gets what is left of it.
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - begin)
                                     .count();
            // With 3000 ms in total and 1200 ms used, the next child gets 1800; once 3000 ms have
            // passed it gets 0, so the budget does not turn negative.
            budget = elapsed >= timeoutMs ? 0 : static_cast<int>(timeoutMs - elapsed);
        }
        if (act.waitForStop(budget)) {
            return true;
        }
        if (s_oStepLog.isLogging(BSS::DBG::LEVEL_ERROR)) {
            s_oStepLog.logPrintf(
                BSS::DBG::LEVEL_ERROR,
                "SysComponentContainerC::waitForStop() waitForStop-timeout (%ld) for component "
                "%s\r\n",
                static_cast<long>(timeoutMs), BSS::HAL::getTypeNameOf(act).c_str());
        }
        return false;
    });
    logStep(3, "SysComponentContainerC::waitForStop() end %s\r\n", *this);
    return result;
}

void SysComponentContainerC::kill(StopModeT mode)
{
    ScopedLockC lock(m_oLock);
    logStep(3, "SysComponentContainerC::kill() begin %s\r\n", *this);
    walkChildren(true, [&](SysComponentC& act) {
        logStep(4, "SysComponentContainerC::kill() kill component %s\r\n", act);
        // Called whatever the child's state or maximum, and the resulting state is not checked.
        act.kill(mode);
        return true;
    });
    SysComponentC::kill(mode);
    logStep(3, "SysComponentContainerC::kill() end %s\r\n", *this);
}

void SysComponentContainerC::cleanup(StopModeT mode)
{
    ScopedLockC lock(m_oLock);
    // The container drops to EXIST first, so a child whose maximum is raised meanwhile is not
    // brought up again.
    SysComponentC::cleanup(mode);
    logStep(3, "SysComponentContainerC::cleanup() begin %s\r\n", *this);
    walkChildren(true, [&](SysComponentC& act) {
        logStep(4, "SysComponentContainerC::cleanup() cleanup component %s\r\n", act);
        if (act.m_eCompContState > COMPCONT_STATE_EXIST) {
            act.cleanup(mode);
            expectState(act, COMPCONT_STATE_EXIST, "pAct->m_eCompContState == COMPCONT_STATE_EXIST", nullptr,
                        __LINE__);
        }
        return true;
    });
    logStep(3, "SysComponentContainerC::cleanup() end %s\r\n", *this);
}

void SysComponentContainerC::acceptVisitor(SysComponentVisitorC& visitor)
{
    ScopedLockC lock(m_oLock);
    // Children are visited between the enter and leave calls, and a nested container does the same
    // in its own acceptVisitor(), so a visitor can track depth.
    visitor.visitSysComponentContainer(*this);
    walkChildren(false, [&](SysComponentC& act) {
        act.acceptVisitor(visitor);
        return true;
    });
    visitor.leaveSysComponentContainer(*this);
}

void SysComponentContainerC::addComponent(SysComponentC* component)
{
    addImpl(ADD_LAST, nullptr, component);
}

void SysComponentContainerC::insertBefore(SysComponentC* existing, SysComponentC* component)
{
    addImpl(ADD_BEFORE, existing, component);
}

void SysComponentContainerC::insertAfter(SysComponentC* existing, SysComponentC* component)
{
    addImpl(ADD_AFTER, existing, component);
}

void SysComponentContainerC::addImpl(AdditionT where, SysComponentC* existing, SysComponentC* component)
{
    ScopedLockC lock(m_oLock);
    // The checks come before the list is touched, so a refused call changes nothing.
    if (isTraversing()) {
        SYS_Assert("!\"Container is traversing at the moment, add\"", 0, 0, BSS_SOURCE_FILE, __LINE__);
        return;
    }
    // ADD_LAST needs no neighbour, so addComponent() may pass null for it.
    if (component == nullptr || (where != ADD_LAST && existing == nullptr)) {
        SYS_Assert("!\"component pointer is null\"", 0, 0, BSS_SOURCE_FILE, __LINE__);
        return;
    }
    switch (where) {
    case ADD_LAST:
        m_oChildren.add(component);
        break;
    case ADD_BEFORE:
        m_oChildren.insertBefore(existing, component);
        break;
    case ADD_AFTER:
        m_oChildren.insertAfter(existing, component);
        break;
    }
    // Set before manageAdd(), so that the child's init() and start() can already use
    // getContainer().
    component->m_poContainer = this;
    manageAdd(component);
}

void SysComponentContainerC::removeComponent(SysComponentC* component)
{
    ScopedLockC lock(m_oLock);
    if (isTraversing()) {
        SYS_Assert("!\"Container is traversing at the moment\"", 0, 0, BSS_SOURCE_FILE, __LINE__);
        return;
    }
    if (component == nullptr) {
        SYS_Assert("!\"component pointer is null\"", 0, 0, BSS_SOURCE_FILE, __LINE__);
        return;
    }
    // Without a container there is nothing to unlink; the component is only taken down to EXIST.
    if (component->m_poContainer == nullptr) {
        component->manageRemove(COMPCONT_STATE_EXIST);
        return;
    }
    if (component->m_poContainer != this) {
        SYS_Assert("!\"Not a child of this container: Wrong container\"", 0, 0, BSS_SOURCE_FILE, __LINE__);
        return;
    }
    // The back pointer alone does not prove membership, so the list is searched too.
    bool found = false;
    for (SysComponentC* act = getFirst(); act != nullptr && !found; act = getNext(act)) {
        found = act == component;
    }
    if (!found) {
        SYS_Assert("!\"Not a child of this container: Not in Components of Container\"", 0, 0,
                   BSS_SOURCE_FILE, __LINE__);
        return;
    }
    // Taken down while still linked, so that its stop() and cleanup() can reach the container. It
    // is unlinked afterwards but not deleted.
    manageRemove(component);
    component->m_poContainer = nullptr;
    m_oChildren.remove(component);
}

// Logs changes made by tasks other than tC_ApplicationMain. The format needs a %s for the task and
// then a %x for the address, which is cut to unsigned int: with 32 bits, 0x7F12345678 prints as
// 0x12345678.
void SysComponentContainerC::logChildChange(const char* format, SysComponentC* component)
{
    if (s_oChildLog.isLogging(BSS::DBG::LEVEL_FINE) && BSS::DBG::Thread::isThisThreadATask() &&
        std::strcmp(BSS::DBG::Thread::getThisTasksName(), "tC_ApplicationMain") != 0) {
        s_oChildLog.logPrintf(BSS::DBG::LEVEL_FINE, format, BSS::DBG::Thread::getThisTasksName(),
                              static_cast<unsigned int>(reinterpret_cast<uintptr_t>(component)));
    }
}

void SysComponentContainerC::manageAdd(SysComponentC* component)
{
    logChildChange("Task %s is adding component with address 0x%x.\n", component);
    // In a RUNNING container the child goes through init() and start() at once, within its own
    // maximum; in one still at EXIST nothing happens yet.
    component->manageAdd(getSysComponentState());
}

void SysComponentContainerC::manageRemove(SysComponentC* component)
{
    logChildChange("Task %s is removing component with address 0x%x.\n", component);
    // The target is EXIST whatever the container's state, so a RUNNING child goes through stop(),
    // the waits and cleanup().
    component->manageRemove(COMPCONT_STATE_EXIST);
}

} // namespace BSS::TSK
