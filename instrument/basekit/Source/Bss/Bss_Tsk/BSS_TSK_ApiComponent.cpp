/*
 * Passes each life-cycle step to the owner's virtual method, with the mode cast to unsigned int,
 * and then to SysComponentC with the original mode. The owner creates its forwarder and deletes
 * it, so a pointer kept to the forwarder dangles once the owner is gone.
 */
#include "Bss/Bss_Tsk/BSS_TSK_ApiComponent.h"

namespace BSS::TSK {

void ForwardingComponentC::init(StartModeT mode)
{
    m_poOwner->init(static_cast<unsigned int>(mode));
    SysComponentC::init(mode);
}

int ForwardingComponentC::start(StartModeT mode)
{
    m_poOwner->start(static_cast<unsigned int>(mode));
    // The owner's start returns nothing, so the result is the base's alone.
    return SysComponentC::start(mode);
}

void ForwardingComponentC::stop(StopModeT mode)
{
    m_poOwner->stop(static_cast<unsigned int>(mode));
    SysComponentC::stop(mode);
}

bool ForwardingComponentC::waitForStop(int timeoutMs)
{
    const bool stopped = m_poOwner->waitForStop(timeoutMs);
    // The base gets the full timeoutMs again, not what the owner left over, and its answer is
    // dropped.
    SysComponentC::waitForStop(timeoutMs);
    return stopped;
}

void ForwardingComponentC::kill(StopModeT mode)
{
    m_poOwner->kill(static_cast<unsigned int>(mode));
    SysComponentC::kill(mode);
}

void ForwardingComponentC::cleanup(StopModeT mode)
{
    m_poOwner->cleanup(static_cast<unsigned int>(mode));
    SysComponentC::cleanup(mode);
}

ApiComponentC::ApiComponentC() : m_poForwarder(new ForwardingComponentC(this)) {}

ApiComponentC::~ApiComponentC()
{
    delete m_poForwarder;
}

void ApiComponentC::init(unsigned int) {}
void ApiComponentC::start(unsigned int) {}
void ApiComponentC::stop(unsigned int) {}
bool ApiComponentC::waitForStop(int)
{
    return true;
}
void ApiComponentC::kill(unsigned int) {}
void ApiComponentC::cleanup(unsigned int) {}

} // namespace BSS::TSK
