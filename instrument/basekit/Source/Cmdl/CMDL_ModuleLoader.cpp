/*
 * Gives a library name a place in the module tree and leaves the life-cycle steps to the
 * container. The module pointer starts as null and is not given another value here, so isLoaded
 * stays false and load goes through to the container.
 */
#include "Cmdl/CMDL_ModuleLoader.h"

#include "Cmdl/CMDL_ModuleVisitor.h"

namespace CMDL {

ModuleLoaderC::ModuleLoaderC(const std::string& libraryName) : ModuleLoaderC(libraryName, "", false) {}

ModuleLoaderC::ModuleLoaderC(const std::string& libraryName, const std::string& moduleName, bool flag)
    : m_bFlag(flag), m_poModule(nullptr)
{
    setParameters(libraryName, moduleName);
}

void ModuleLoaderC::setParameters(const std::string& libraryName, const std::string& moduleName)
{
    m_sLibraryName = libraryName;
    // An empty module name falls back to the library name, which is what both addModule by name
    // and the short constructor rely on.
    m_sModuleName = moduleName.empty() ? libraryName : moduleName;
}

void ModuleLoaderC::load()
{
    if (!isLoaded()) {
        ModuleContainerC::load();
    }
}

void ModuleLoaderC::init(BSS::TSK::StartModeT mode)
{
    ModuleContainerC::init(mode);
}

void ModuleLoaderC::cleanup(BSS::TSK::StopModeT mode)
{
    ModuleContainerC::cleanup(mode);
    if (m_poModule != nullptr) {
        ModuleI* module = m_poModule;
        m_poModule = nullptr;
        removeModule(module);
        delete module;
    }
}

void ModuleLoaderC::unload()
{
    ModuleContainerC::unload();
}

// Shows the visitor the module held by the pointer, not the list that the container version walks.
void ModuleLoaderC::acceptVisitor(ModuleVisitorC& visitor)
{
    visitor.visitModuleLoader(*this);
    if (m_poModule != nullptr) {
        m_poModule->acceptVisitor(visitor);
    }
    visitor.leaveModuleLoader(*this);
}

} // namespace CMDL
