#pragma once

#include "Bss/Bss_Tsk/BSS_TSK_SysComponentVisitor.h"

namespace CMDL {

class ModuleI;
class ModuleContainerC;
class ModuleLoaderC;

// Walks a module tree; containers and loaders are also seen as modules unless a visitor says otherwise.
class ModuleVisitorC : public BSS::TSK::SysComponentVisitorC
{
public:
    virtual void visitModule(const ModuleI&) {}
    virtual void leaveModule(const ModuleI&) {}
    virtual void visitModuleContainer(const ModuleContainerC& container);
    virtual void leaveModuleContainer(const ModuleContainerC& container);
    virtual void visitModuleLoader(const ModuleLoaderC& loader);
    virtual void leaveModuleLoader(const ModuleLoaderC& loader);
};

} // namespace CMDL
