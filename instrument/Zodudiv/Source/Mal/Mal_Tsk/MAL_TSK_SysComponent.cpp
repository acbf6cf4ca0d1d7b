/*
 * Takes a list of child components through a shared life cycle. Bringing up walks the list
 * forwards and bringing down walks it backwards, so a component can rely on those ahead of it for
 * as long as it runs. The container's own state changes before its children's on the way up and
 * after theirs on the way down. manageAdd() and manageRemove() read that state to choose the steps
 * a child still needs when it joins or leaves later.
 */
#include "Mal/Mal_Tsk/MAL_TSK_SysComponent.h"

#include "Mal/Mal_Dbg/MAL_DBG_Logger.h"

#include <chrono>

namespace MAL::TSK {

namespace {
// Built on first use, so it does not depend on the order in which static objects of different
// files are initialised.
MAL::DBG::LoggerC& componentLog()
{
    static MAL::DBG::LoggerC logger("SysComponent");
    return logger;
}
} // namespace

void SysComponentContainerC::init()
{
    m_iState = 1;
    for (SysComponentC* c = getFirst(); c != nullptr; c = getNext(c)) {
        c->init();
    }
}

void SysComponentContainerC::start()
{
    m_iState = 2;
    for (SysComponentC* c = getFirst(); c != nullptr; c = getNext(c)) {
        c->start();
    }
}

void SysComponentContainerC::stop()
{
    componentLog().logPrintf(0, "%p\tstop component container begin\t\r\n", static_cast<void*>(this));
    for (SysComponentC* c = getLast(); c != nullptr; c = getPrevious(c)) {
        componentLog().logPrintf(0, "%p\tstop component \t\r\n", static_cast<void*>(c));
        c->stop();
    }
    // Changed only after the loop: until each child's stop() has returned, the container still
    // reads as started.
    m_iState = 1;
    componentLog().logPrintf(0, "%p\tstop component container end\t\r\n", static_cast<void*>(this));
}

void SysComponentContainerC::kill()
{
    componentLog().logPrintf(0, "%p\tkill component container begin\t\r\n", static_cast<void*>(this));
    for (SysComponentC* c = getLast(); c != nullptr; c = getPrevious(c)) {
        componentLog().logPrintf(0, "%p\tkill component \t\r\n", static_cast<void*>(c));
        c->kill();
    }
    m_iState = 1;
    componentLog().logPrintf(0, "%p\tkill component container end\t\r\n", static_cast<void*>(this));
}

void SysComponentContainerC::cleanup()
{
    componentLog().logPrintf(0, "%p\tcleanup component container begin\t\r\n", static_cast<void*>(this));
    for (SysComponentC* c = getLast(); c != nullptr; c = getPrevious(c)) {
        componentLog().logPrintf(0, "%p\tcleanup component \t\r\n", static_cast<void*>(c));
        c->cleanup();
    }
    m_iState = 0;
    componentLog().logPrintf(0, "%p\tcleanup component container end\t\r\n", static_cast<void*>(this));
}

bool SysComponentContainerC::waitForStop(int timeoutMs)
{
    componentLog().logPrintf(0, "%p\twaitForStop component container begin\t\r\n", static_cast<void*>(this));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (SysComponentC* c = getLast(); c != nullptr; c = getPrevious(c)) {
        componentLog().logPrintf(0, "%p\twaitForStop component \t\r\n", static_cast<void*>(c));
        int budget = timeoutMs;
        // The values 0 and -1 pass through unchanged; other time-outs are spent jointly. With 1000
        // ms, of which the last child uses 300, the child before it gets about 700. Once the
        // deadline has passed, the rest get 0.
        if (timeoutMs != 0 && timeoutMs != -1) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            budget = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        // The first child to time out ends the walk, so the children ahead of it are not waited
        // for.
        if (!c->waitForStop(budget)) {
            componentLog().logPrintf(0, "%p\twaitForStop-timeout (%ld) for component \t\r\n",
                                     static_cast<void*>(c), static_cast<long>(timeoutMs));
            return false;
        }
    }
    componentLog().logPrintf(0, "%p\twait4Stop component container end\t\r\n", static_cast<void*>(this));
    return true;
}

void SysComponentContainerC::addComponent(SysComponentC* component)
{
    if (component == nullptr) {
        return;
    }
    // Linked before it is brought up, so the child is already in the list when its init() or
    // start() runs.
    m_oChildren.add(component);
    if (m_bManageChildren) {
        manageAdd(component);
    }
}

void SysComponentContainerC::removeComponent(SysComponentC* component)
{
    if (component == nullptr) {
        return;
    }
    // The child is brought down while still linked, and leaves the list only after its cleanup().
    if (m_bManageChildren) {
        manageRemove(component);
    }
    m_oChildren.remove(component);
}

void SysComponentContainerC::manageAdd(SysComponentC* component) const
{
    // A container in state 0 leaves the child alone; its own init() will reach it later.
    if (m_iState == 1) {
        if (component->getState() <= 0) {
            component->init();
        }
    } else if (m_iState == 2) {
        // The state is read again after init(): a child at 0 moves to 1 and then passes the next
        // test, so it gets both steps. A child at 1 is only started, and one at 2 is left as it
        // is.
        if (component->getState() == 0) {
            component->init();
        }
        if (component->getState() <= 1) {
            component->start();
        }
    }
}

void SysComponentContainerC::manageRemove(SysComponentC* component) const
{
    // In state 0 the container leaves the child as it is, whatever state the child has.
    if (m_iState != 1 && m_iState != 2) {
        return;
    }
    if (m_iState == 2 && component->getState() == 2) {
        component->stop();
    }
    // A child that was only initialised skips stop() but still goes through the wait and
    // cleanup(). One that has not ended within 3000 ms is killed first, so cleanup() runs in both
    // cases.
    if (component->getState() > 0) {
        if (!component->waitForStop(3000)) {
            component->kill();
        }
        component->cleanup();
    }
}

} // namespace MAL::TSK
