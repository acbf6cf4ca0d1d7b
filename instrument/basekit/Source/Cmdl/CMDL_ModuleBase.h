/*
 * Joins a module's state keeping with a component container, so that objects added through
 * addComponent follow the module through init, start, stop, kill and cleanup. Virtual inheritance
 * lets a class that is also a ModuleContainerC share one ModuleI, with one state and one parent.
 */
#pragma once

#include "Bss/Bss_Tsk/BSS_TSK_SysComponentContainer.h"
#include "Cmdl/CMDL_Module.h"

namespace CMDL {

// A module holding tasks and other life-cycle components; its steps drive them first.
class ModuleBaseC : public virtual ModuleI
{
public:
    void init(BSS::TSK::StartModeT mode) override;
    void start(BSS::TSK::StartModeT mode) override;
    void stop(BSS::TSK::StopModeT mode) override;
    bool waitForStop(int timeoutMs) override;
    void kill(BSS::TSK::StopModeT mode) override;
    void cleanup(BSS::TSK::StopModeT mode) override;
    void acceptVisitor(ModuleVisitorC& visitor) override;

    void addComponent(BSS::TSK::SysComponentC* component) { m_oComponents.addComponent(component); }
    void removeComponent(BSS::TSK::SysComponentC* component) { m_oComponents.removeComponent(component); }

private:
    BSS::TSK::SysComponentContainerC m_oComponents;
};

} // namespace CMDL
