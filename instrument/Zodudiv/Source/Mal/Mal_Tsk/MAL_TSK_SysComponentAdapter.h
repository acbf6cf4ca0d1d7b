#pragma once

#include "Bss/Bss_Tsk/BSS_TSK_SysComponent.h"
#include "Mal/Mal_Tsk/MAL_TSK_SysComponent.h"

namespace MAL::TSK {

// A basekit component carrying a MAL container: the MAL children start after and stop before the
// component's own basekit step.
class SysComponentAdapterC : public BSS::TSK::SysComponentC
{
public:
    void init(BSS::TSK::StartModeT mode) override;
    int start(BSS::TSK::StartModeT mode) override;
    void stop(BSS::TSK::StopModeT mode) override;
    bool waitForStop(int timeoutMs) override;
    void kill(BSS::TSK::StopModeT mode) override;
    void cleanup(BSS::TSK::StopModeT mode) override;

    void addComponent(MAL::TSK::SysComponentC* component) { m_oContainer.addComponent(component); }
    void removeComponent(MAL::TSK::SysComponentC* component) { m_oContainer.removeComponent(component); }

private:
    MAL::TSK::SysComponentContainerC m_oContainer;
};

} // namespace MAL::TSK
