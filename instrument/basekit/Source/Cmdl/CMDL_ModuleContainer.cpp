/*
 * Runs a list of modules through the life cycle as if they were one module. Upward steps record
 * the container's own state first and then go through the list; downward steps go through it
 * backwards and record the state last. Modules that come or go later are brought up or down by
 * manageAdd and manageRemove, which compare states before each step. Loaders made for library
 * names are owned by the container, while modules added by pointer are not deleted here.
 */
#include "Cmdl/CMDL_ModuleContainer.h"

#include "Bss/Bss_Dbg/BSS_DBG_DbgLogFile.h"
#include "Bss/Bss_Err/BSS_ERR_SourcePath.h"
#include "Bss/Bss_Err/BSS_ERR_Sys.h"
#include "Bss/Bss_Os/BSS_HAL_TypeName.h"
#include "Cmdl/CMDL_ModuleLoader.h"
#include "Cmdl/CMDL_ModuleVisitor.h"

#include <boost/make_shared.hpp>

#include <chrono>

namespace CMDL {

using BSS::TSK::NodeC;

namespace {

BSS::DBG::DbgLogFileC s_oLog("ModuleContainer");

constexpr ModuleContStateT c_iRunning = 5;

} // namespace

ModuleContainerC::~ModuleContainerC()
{
    // The modules may be gone already: only the nodes are released, not the modules touched.
    while (NodeC* node = m_oModules.getFirst()) {
        // Unlinked before it is deleted, so that getFirst moves on to the next node.
        m_oModules.remove(node);
        delete static_cast<ModuleNodeT*>(node);
    }
    m_oLoaders.clear();
}

// Walks the list until a step returns false. The neighbour is fetched before the step runs, so a
// step may remove its own module but must not remove that neighbour. A node without a module is
// asserted and passed over.
template <typename StepT> void ModuleContainerC::forEach(bool reverse, StepT step)
{
    for (NodeC* node = reverse ? m_oModules.getLast() : m_oModules.getFirst(); node != nullptr;) {
        NodeC* following = reverse ? m_oModules.getPrevious(node) : m_oModules.getNext(node);
        ModuleI* module = static_cast<ModuleNodeT*>(node)->getParam();
        if (module == nullptr) {
            SYS_Assert("pModule", 0, 0, BSS_SOURCE_FILE, __LINE__);
        } else if (!step(*module)) {
            return;
        }
        node = following;
    }
}

// Compares addresses only and does not touch the module; null means it is not in this list.
ModuleContainerC::ModuleNodeT* ModuleContainerC::findNode(const ModuleI* module) const
{
    for (NodeC* node = m_oModules.getFirst(); node != nullptr; node = m_oModules.getNext(node)) {
        auto* moduleNode = static_cast<ModuleNodeT*>(node);
        if (moduleNode->getParam() == module) {
            return moduleNode;
        }
    }
    return nullptr;
}

void ModuleContainerC::load()
{
    ModuleI::load();
    // The comma expression calls the void step and yields true, so the walk goes on to the end.
    forEach(false, [](ModuleI& m) { return m.load(), true; });
}

void ModuleContainerC::init(BSS::TSK::StartModeT mode)
{
    ModuleI::init(mode);
    // One module finishes all three calls before the next one begins, so services of earlier
    // modules are registered by the time later ones initialise.
    forEach(false, [mode](ModuleI& m) {
        m.init(mode);
        m.connectInternals();
        m.registerService();
        return true;
    });
}

void ModuleContainerC::resolveDependencies()
{
    ModuleI::resolveDependencies();
    forEach(false, [](ModuleI& m) { return m.resolveDependencies(), true; });
}

void ModuleContainerC::configure()
{
    // Runs while the container is still below state 4: a module added from inside the hook is
    // brought up to state 3 only and then configured by the walk below.
    onBeforeConfigure(nullptr);
    ModuleI::configure();
    forEach(false, [](ModuleI& m) { return m.configure(), true; });
}

void ModuleContainerC::start(BSS::TSK::StartModeT mode)
{
    // Same order as in configure, so a module added by this hook is started by the walk and not
    // twice.
    onBeforeStart(nullptr);
    ModuleI::start(mode);
    forEach(false, [mode](ModuleI& m) { return m.start(mode), true; });
}

void ModuleContainerC::stop(BSS::TSK::StopModeT mode)
{
    // The last one added stops first and can still rely on the modules added before it.
    forEach(true, [mode](ModuleI& m) { return m.stop(mode), true; });
    ModuleI::stop(mode);
}

void ModuleContainerC::kill(BSS::TSK::StopModeT mode)
{
    forEach(true, [mode](ModuleI& m) { return m.kill(mode), true; });
    ModuleI::kill(mode);
}

void ModuleContainerC::unconfigure()
{
    forEach(true, [](ModuleI& m) { return m.unconfigure(), true; });
    ModuleI::unconfigure();
}

void ModuleContainerC::releaseDependencies()
{
    forEach(true, [](ModuleI& m) { return m.releaseDependencies(), true; });
    ModuleI::releaseDependencies();
}

void ModuleContainerC::cleanup(BSS::TSK::StopModeT mode)
{
    forEach(true, [mode](ModuleI& m) {
        // Mirror of init: the service is withdrawn before the connections behind it are cut.
        m.unregisterService();
        m.disconnectInternals();
        m.cleanup(mode);
        return true;
    });
    ModuleI::cleanup(mode);
}

void ModuleContainerC::unload()
{
    forEach(true, [](ModuleI& m) { return m.unload(), true; });
    ModuleI::unload();
}

bool ModuleContainerC::waitForStop(int timeoutMs)
{
    const auto begin = std::chrono::steady_clock::now();
    bool stopped = true;
    forEach(true, [&](ModuleI& m) {
        int timeout = timeoutMs;
        // 0 and -1 are passed on as they are; other values are one budget for all modules
        // together. Of 1000 ms with 300 ms gone, the next module gets 700 ms; with 1200 ms gone it
        // gets 0 and can still answer that it has stopped.
        if (timeoutMs != 0 && timeoutMs != -1) {
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - begin)
                                     .count();
            timeout = elapsed >= timeoutMs ? 0 : static_cast<int>(timeoutMs - elapsed);
        }
        if (m.waitForStop(timeout)) {
            return true;
        }
        const std::string type = BSS::HAL::getTypeNameOf(m);
        // Reports the whole budget, not the remainder this module was given.
        s_oLog.logPrintf(BSS::DBG::LEVEL_ERROR,
                         "ModuleContainerC::waitForStop (line %d): module %p of class %s did not stop within "
                         "%d ms\n",
                         __LINE__, static_cast<const void*>(&m), type.c_str(), timeoutMs);
        stopped = false;
        // The first failure ends the walk, so modules added earlier are not asked.
        return false;
    });
    return stopped;
}

void ModuleContainerC::acceptVisitor(ModuleVisitorC& visitor)
{
    visitor.visitModuleContainer(*this);
    forEach(false, [&visitor](ModuleI& m) { return m.acceptVisitor(visitor), true; });
    visitor.leaveModuleContainer(*this);
}

void ModuleContainerC::addModule(ModuleI* module)
{
    // A module sits in one container at a time; it must be removed from its parent before it can
    // be added elsewhere.
    if (module == nullptr || module->hasParent()) {
        SYS_Assert("false", 0, 0, BSS_SOURCE_FILE, __LINE__);
        return;
    }
    // Parent and node are in place before manageAdd, so the steps and hooks it calls already find
    // the module in the container.
    module->setParent(this);
    m_oModules.add(new ModuleNodeT(module));
    manageAdd(module);
}

void ModuleContainerC::removeModule(ModuleI* module)
{
    if (module == nullptr) {
        SYS_Assert("pModule", 0, 0, BSS_SOURCE_FILE, __LINE__);
        return;
    }
    // The module goes down while it is still listed and knows its parent, the reverse of
    // addModule.
    manageRemove(module);
    if (ModuleNodeT* node = findNode(module)) {
        m_oModules.remove(node);
        delete node;
        module->setParent(nullptr);
    }
}

void ModuleContainerC::addModule(const std::string& libraryName, bool flag)
{
    // A known name keeps its first loader; a different flag in a later call has no effect.
    if (m_oLoaders.count(libraryName) != 0) {
        return;
    }
    boost::shared_ptr<ModuleLoaderC> loader = boost::make_shared<ModuleLoaderC>(libraryName, "", flag);
    m_oLoaders[libraryName] = loader;
    addModule(loader.get());
}

void ModuleContainerC::removeModule(const std::string& libraryName)
{
    const auto found = m_oLoaders.find(libraryName);
    if (found == m_oLoaders.end()) {
        return;
    }
    // Must come before the erase, which drops the map's reference to the loader while the list
    // would still point to it.
    removeModule(found->second.get());
    m_oLoaders.erase(found);
}

bool ModuleContainerC::isModuleLoaded(const std::string& libraryName) const
{
    const auto found = m_oLoaders.find(libraryName);
    return found != m_oLoaders.end() && found->second->isLoaded();
}

// Catches the module up one step at a time. In a container at state 3 a new module at 0 is loaded,
// initialised and has its dependencies resolved, then stays at 3. A module that is already further
// on skips the steps behind it.
void ModuleContainerC::manageAdd(ModuleI* module)
{
    // Read once, so that both registration tests below agree even if a step changes the
    // container's state.
    const bool wasRunning = getModuleContState() == c_iRunning;
    if (getModuleContState() > 0 && module->getModuleContState() <= 0) {
        module->load();
    }
    if (getModuleContState() > 1 && module->getModuleContState() <= 1) {
        module->init(0);
        module->connectInternals();
        // In a running container the service is registered only after the module has started, so
        // others do not find it too early.
        if (!wasRunning) {
            module->registerService();
        }
    }
    if (getModuleContState() > 2 && module->getModuleContState() <= 2) {
        module->resolveDependencies();
    }
    if (getModuleContState() > 3 && module->getModuleContState() <= 3) {
        onBeforeConfigure(module);
        module->configure();
    }
    if (getModuleContState() > 4 && module->getModuleContState() <= 4) {
        onBeforeStart(module);
        module->start(0);
        if (wasRunning) {
            module->registerService();
        }
    }
}

// Goes by the module's own state, so one that got no further than init is only cleaned up and
// unloaded. The state is read again before each part, which relies on overrides calling the base
// step.
void ModuleContainerC::manageRemove(ModuleI* module)
{
    const bool running = getModuleContState() == c_iRunning;
    if (module->getModuleContState() > 4) {
        // Counterpart of manageAdd: in a running container the service is withdrawn before the
        // stop, otherwise just before disconnecting.
        if (running) {
            module->unregisterService();
        }
        module->stop(0);
    }
    if (module->getModuleContState() > 3) {
        // Kill is the fallback when the module has not stopped within 20000 ms; unconfigure
        // follows either way.
        if (!module->waitForStop(c_iRemoveWaitMs)) {
            module->kill(0);
        }
        module->unconfigure();
    }
    if (module->getModuleContState() > 2) {
        module->releaseDependencies();
    }
    if (module->getModuleContState() > 1) {
        if (!running) {
            module->unregisterService();
        }
        module->disconnectInternals();
        module->cleanup(0);
    }
    if (module->getModuleContState() > 0) {
        module->unload();
    }
}

} // namespace CMDL
