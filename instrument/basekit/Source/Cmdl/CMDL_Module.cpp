/*
 * Keeps the life-cycle state of a module and reports changes that move by more than one step. The
 * state starts at 0 and is written by the base steps through setModuleContState. A module also
 * owns a context bound to itself, through which it reaches services.
 */
#include "Cmdl/CMDL_Module.h"

#include "Bss/Bss_Err/BSS_ERR_SourcePath.h"
#include "Bss/Bss_Err/BSS_ERR_Sys.h"
#include "Bss/Bss_Os/BSS_HAL_TypeName.h"
#include "Cmdl/CMDL_ModuleContext.h"
#include "Cmdl/CMDL_ModuleVisitor.h"

#include <string>

namespace CMDL {

ModuleI::ModuleI() : m_poContext(std::make_unique<ModuleContextC>(*this)), m_poParent(nullptr), m_iState(0) {}

ModuleI::~ModuleI()
{
    m_poParent = nullptr;
}

void ModuleI::acceptVisitor(ModuleVisitorC& visitor)
{
    visitor.visitModule(*this);
    visitor.leaveModule(*this);
}

void ModuleI::setModuleContState(ModuleContStateT state)
{
    // Distance in either direction: from 1 to 3 gives 2 and is asserted, while 5 to 4 or a
    // repeated 4 to 4 passes.
    const int jump = state > m_iState ? state - m_iState : m_iState - state;
    if (jump > 1) {
        // A step was skipped, typically an override that did not call the base.
        const std::string text = BSS::HAL::getTypeNameOf(*this) +
                                 " missed callback. (old state: " + std::to_string(m_iState) +
                                 " / new state: " + std::to_string(state) + ")";
        SYS_Assert(text.c_str(), 0, 0, BSS_SOURCE_FILE, __LINE__);
    }
    // Taken over even after an assert, so the next step is measured from the new state.
    m_iState = state;
}

} // namespace CMDL
