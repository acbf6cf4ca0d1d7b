#pragma once

#include "Bss/Bss_Tsk/BSS_TSK_NodeList.h"
#include "Cmdl/CMDL_Module.h"

#include <boost/shared_ptr.hpp>

#include <map>
#include <string>

namespace CMDL {

class ModuleLoaderC;

// Drives its modules through the steps: up in the order of adding, down in reverse order. A module
// added later is brought to the container's state at once; one removed is taken all the way down.
class ModuleContainerC : public virtual ModuleI
{
public:
    static constexpr int c_iRemoveWaitMs = 20000;

    ModuleContainerC() = default;
    ~ModuleContainerC() override;

    void load() override;
    void init(BSS::TSK::StartModeT mode) override;
    void resolveDependencies() override;
    void configure() override;
    void start(BSS::TSK::StartModeT mode) override;
    void stop(BSS::TSK::StopModeT mode) override;
    bool waitForStop(int timeoutMs) override;
    void kill(BSS::TSK::StopModeT mode) override;
    void unconfigure() override;
    void releaseDependencies() override;
    void cleanup(BSS::TSK::StopModeT mode) override;
    void unload() override;
    void acceptVisitor(ModuleVisitorC& visitor) override;
    // Called before a configure and a start, with the module concerned or null for the whole container.
    virtual void onBeforeConfigure(ModuleI*) {}
    virtual void onBeforeStart(ModuleI*) {}

    void addModule(ModuleI* module);
    void removeModule(ModuleI* module);
    void addModule(const std::string& libraryName, bool flag);
    void removeModule(const std::string& libraryName);
    bool isModuleLoaded(const std::string& libraryName) const;
    int getNumOfModules() const { return m_oModules.getNumOfNodes(); }

protected:
    void manageAdd(ModuleI* module);
    void manageRemove(ModuleI* module);

private:
    typedef BSS::TSK::ParamNodeC<ModuleI> ModuleNodeT;

    template <typename StepT> void forEach(bool reverse, StepT step);
    ModuleNodeT* findNode(const ModuleI* module) const;

    BSS::TSK::ListC m_oModules;
    std::map<std::string, boost::shared_ptr<ModuleLoaderC>> m_oLoaders;
};

} // namespace CMDL
