#pragma once

#include "Bss/Bss_Tsk/BSS_TSK_SysComponent.h"

#include <memory>

namespace CMDL {

class ModuleContainerC;
class ModuleContextC;
class ModuleVisitorC;

// 0 not loaded, 1 loaded, 2 initialised, 3 dependencies resolved, 4 configured, 5 running.
typedef int ModuleContStateT;

// A part of a program with seven steps up and seven down. Overrides call the base step, which records
// the new state; a skipped step is reported as a missed callback.
class ModuleI
{
public:
    ModuleI();
    virtual ~ModuleI();
    ModuleI(const ModuleI&) = delete;
    ModuleI& operator=(const ModuleI&) = delete;

    virtual void load() { setModuleContState(1); }
    virtual void init(BSS::TSK::StartModeT) { setModuleContState(2); }
    virtual void connectInternals() {}
    virtual void resolveDependencies() { setModuleContState(3); }
    virtual void configure() { setModuleContState(4); }
    virtual void start(BSS::TSK::StartModeT) { setModuleContState(5); }
    virtual void stop(BSS::TSK::StopModeT) { setModuleContState(4); }
    virtual bool waitForStop(int) { return true; }
    virtual void kill(BSS::TSK::StopModeT) { setModuleContState(4); }
    virtual void unconfigure() { setModuleContState(3); }
    virtual void releaseDependencies() { setModuleContState(2); }
    virtual void disconnectInternals() {}
    virtual void cleanup(BSS::TSK::StopModeT) { setModuleContState(1); }
    virtual void unload() { setModuleContState(0); }
    virtual void acceptVisitor(ModuleVisitorC& visitor);
    virtual void registerService() {}
    virtual void unregisterService() {}

    ModuleContStateT getModuleContState() const { return m_iState; }
    void setModuleContState(ModuleContStateT state);
    void setParent(ModuleContainerC* parent) { m_poParent = parent; }
    bool hasParent() const { return m_poParent != nullptr; }
    ModuleContainerC* getParent() const { return m_poParent; }
    const ModuleContextC& getModuleContext() const { return *m_poContext; }

private:
    std::unique_ptr<ModuleContextC> m_poContext;
    ModuleContainerC* m_poParent;
    ModuleContStateT m_iState;
};

} // namespace CMDL
