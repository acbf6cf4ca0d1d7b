/*
 * Passes the steps that carry a mode to the module's components and then records the new state
 * through ModuleI. The components go first on the way up as well as down, so the state changes
 * only after they have returned.
 */
#include "Cmdl/CMDL_ModuleBase.h"

#include "Cmdl/CMDL_ModuleVisitor.h"

namespace CMDL {

void ModuleBaseC::init(BSS::TSK::StartModeT mode)
{
    m_oComponents.init(mode);
    ModuleI::init(mode);
}

void ModuleBaseC::start(BSS::TSK::StartModeT mode)
{
    m_oComponents.start(mode);
    ModuleI::start(mode);
}

void ModuleBaseC::stop(BSS::TSK::StopModeT mode)
{
    m_oComponents.stop(mode);
    ModuleI::stop(mode);
}

bool ModuleBaseC::waitForStop(int timeoutMs)
{
    // Waiting changes no state; the answer is that of the components alone.
    return m_oComponents.waitForStop(timeoutMs);
}

void ModuleBaseC::kill(BSS::TSK::StopModeT mode)
{
    m_oComponents.kill(mode);
    ModuleI::kill(mode);
}

void ModuleBaseC::cleanup(BSS::TSK::StopModeT mode)
{
    m_oComponents.cleanup(mode);
    ModuleI::cleanup(mode);
}

void ModuleBaseC::acceptVisitor(ModuleVisitorC& visitor)
{
    visitor.visitModule(*this);
    m_oComponents.acceptVisitor(visitor);
    visitor.leaveModule(*this);
}

} // namespace CMDL
