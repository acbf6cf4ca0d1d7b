#pragma once

#include "Cmdl/CMDL_ModuleContainer.h"

#include <string>

namespace CMDL {

// A module named after a library. Code is never loaded at run time, so a loader holds no module.
class ModuleLoaderC : public ModuleContainerC
{
public:
    explicit ModuleLoaderC(const std::string& libraryName);
    ModuleLoaderC(const std::string& libraryName, const std::string& moduleName, bool flag);

    void setParameters(const std::string& libraryName, const std::string& moduleName);
    const std::string& getLibraryName() const { return m_sLibraryName; }
    const std::string& getModuleName() const { return m_sModuleName; }
    ModuleI* getModule() const { return m_poModule; }
    bool isLoaded() const { return m_poModule != nullptr; }
    bool getFlag() const { return m_bFlag; }

    void load() override;
    void init(BSS::TSK::StartModeT mode) override;
    void cleanup(BSS::TSK::StopModeT mode) override;
    void unload() override;
    void acceptVisitor(ModuleVisitorC& visitor) override;

private:
    std::string m_sLibraryName;
    std::string m_sModuleName;
    bool m_bFlag;
    ModuleI* m_poModule;
};

} // namespace CMDL
