/*
 * Lets the default hooks fall back step by step, loader to container and container to module, so a
 * visitor that overrides only visitModule and leaveModule still sees all three kinds.
 */
#include "Cmdl/CMDL_ModuleVisitor.h"

#include "Cmdl/CMDL_ModuleContainer.h"
#include "Cmdl/CMDL_ModuleLoader.h"

namespace CMDL {

void ModuleVisitorC::visitModuleContainer(const ModuleContainerC& container)
{
    visitModule(container);
}

void ModuleVisitorC::leaveModuleContainer(const ModuleContainerC& container)
{
    leaveModule(container);
}

void ModuleVisitorC::visitModuleLoader(const ModuleLoaderC& loader)
{
    visitModuleContainer(loader);
}

void ModuleVisitorC::leaveModuleLoader(const ModuleLoaderC& loader)
{
    leaveModuleContainer(loader);
}

} // namespace CMDL
