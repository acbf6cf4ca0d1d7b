/*
 * Checks the order in which a container takes its modules up through load, init,
 * resolveDependencies, configure and start, and back down again. Test modules write each step into
 * a journal of strings, which the tests compare with an expected list. The state number counts the
 * steps up: 0 is untouched, 5 is started. Other tests cover late adding and removal, refused
 * waits, misuse, library loaders, visitors and the components of a ModuleBaseC. Recording modules
 * and containers hold only a reference to the journal, so it is declared before them.
 */
#include "testsupport/LogCapture.h"

#include "Bss/Bss_Os/BSS_HAL_TypeName.h"
#include "Cmdl/CMDL_ModuleBase.h"
#include "Cmdl/CMDL_ModuleContainer.h"
#include "Cmdl/CMDL_ModuleLoader.h"
#include "Cmdl/CMDL_ModuleVisitor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace CMDL;
using testsupport::CaptureScope;

namespace {

using Journal = std::vector<std::string>;

// Records every step it takes, then takes it as the base does.
class RecordingModule : public virtual ModuleI
{
public:
    RecordingModule(const std::string& name, Journal& journal) : m_name(name), m_journal(journal) {}

    // The comma runs note() first, so the step is journalled before the base call. That base call
    // advances the module's state; SkippingInit shows what happens without it.
    void load() override { note("load"), ModuleI::load(); }
    void init(BSS::TSK::StartModeT m) override { note("init"), ModuleI::init(m); }
    void connectInternals() override { note("connectInternals"); }
    void resolveDependencies() override { note("resolveDependencies"), ModuleI::resolveDependencies(); }
    void configure() override { note("configure"), ModuleI::configure(); }
    void start(BSS::TSK::StartModeT m) override { note("start"), ModuleI::start(m); }
    void stop(BSS::TSK::StopModeT m) override { note("stop"), ModuleI::stop(m); }
    // The answer comes from the stops flag and not from the base, so a test can play a module that
    // refuses to stop. The journalled time-out shows which value the container passed on.
    bool waitForStop(int timeoutMs) override
    {
        note("waitForStop(" + std::to_string(timeoutMs) + ")");
        return stops;
    }
    void kill(BSS::TSK::StopModeT m) override { note("kill"), ModuleI::kill(m); }
    void unconfigure() override { note("unconfigure"), ModuleI::unconfigure(); }
    void releaseDependencies() override { note("releaseDependencies"), ModuleI::releaseDependencies(); }
    void disconnectInternals() override { note("disconnectInternals"); }
    void cleanup(BSS::TSK::StopModeT m) override { note("cleanup"), ModuleI::cleanup(m); }
    void unload() override { note("unload"), ModuleI::unload(); }
    void registerService() override { note("registerService"); }
    void unregisterService() override { note("unregisterService"); }

    bool stops = true;

protected:
    void note(const std::string& step) { m_journal.push_back(m_name + ":" + step); }

private:
    std::string m_name;
    Journal& m_journal;
};

// A container that records its two hooks.
class RecordingContainer : public ModuleContainerC
{
public:
    explicit RecordingContainer(Journal& journal) : m_journal(journal) {}
    void onBeforeConfigure(ModuleI* module) override
    {
        // A null module means the hook is called for the whole container; a module added late
        // arrives as its own pointer.
        m_journal.push_back(module ? "hook:configure" : "hook:configure(all)");
    }
    void onBeforeStart(ModuleI* module) override
    {
        m_journal.push_back(module ? "hook:start" : "hook:start(all)");
    }

private:
    Journal& m_journal;
};

// Takes a fresh container up by running each step in turn: state 3 gives load, init and
// resolveDependencies, and state 0 gives nothing.
void bringUp(ModuleContainerC& container, int state)
{
    if (state >= 1)
        container.load();
    if (state >= 2)
        container.init(0);
    if (state >= 3)
        container.resolveDependencies();
    if (state >= 4)
        container.configure();
    if (state >= 5)
        container.start(0);
}

// Without the base call the state stays at 1 after load(), so the step after init() finds a gap.
class SkippingInit : public ModuleI
{
public:
    void init(BSS::TSK::StartModeT) override {} // forgets the base call
};

class CountingVisitor : public ModuleVisitorC
{
public:
    void visitSysComponent(const BSS::TSK::SysComponentC&) override { seen.push_back("component"); }
    void visitModule(const ModuleI&) override { seen.push_back("module"); }
    void leaveModule(const ModuleI&) override { seen.push_back("leave"); }
    // Notes the loader before handing it to the base, so its name comes ahead of the module
    // entries for the same loader.
    void visitModuleLoader(const ModuleLoaderC& loader) override
    {
        seen.push_back("loader " + loader.getModuleName());
        ModuleVisitorC::visitModuleLoader(loader);
    }
    Journal seen;
};

} // namespace

TEST(ModuleContainer, AModuleAddedLaterIsBroughtToTheContainersState)
{
    const struct
    {
        int containerState;
        // Steps set off by addModule() alone. At state 5 registerService comes last, after start;
        // at state 2 it follows connectInternals.
        Journal steps;
        int moduleState;
    } cases[] = {
        {5,
         {"m:load", "m:init", "m:connectInternals", "m:resolveDependencies", "hook:configure", "m:configure",
          "hook:start", "m:start", "m:registerService"},
         5},
        {2, {"m:load", "m:init", "m:connectInternals", "m:registerService"}, 2},
        {0, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.containerState);
        Journal journal;
        RecordingContainer container(journal);
        bringUp(container, c.containerState);
        // Drops the "(all)" hook entries that bringUp() leaves at state 5, so only the effect of
        // addModule() is compared.
        journal.clear();
        RecordingModule module("m", journal);
        container.addModule(&module);
        EXPECT_EQ(c.steps, journal);
        EXPECT_EQ(c.moduleState, module.getModuleContState());
        EXPECT_TRUE(module.hasParent());
        // The module is declared after the container and so destroyed first; taking it out here
        // leaves the container no pointer to a dead object.
        container.removeModule(&module);
    }
}

TEST(ModuleContainer, ARunningModuleRemovedGoesAllTheWayDown)
{
    Journal journal;
    RecordingContainer container(journal);
    bringUp(container, 5);
    RecordingModule module("m", journal);
    container.addModule(&module);
    journal.clear();
    container.removeModule(&module);
    // The container is running, so the service goes first, ahead of stop. The container itself
    // picks the 20000 ms for a removal, and as the module agrees to stop there is no kill.
    EXPECT_EQ((Journal{"m:unregisterService", "m:stop", "m:waitForStop(20000)", "m:unconfigure",
                       "m:releaseDependencies", "m:disconnectInternals", "m:cleanup", "m:unload"}),
              journal);
    EXPECT_EQ(0, module.getModuleContState());
    EXPECT_FALSE(module.hasParent());
    EXPECT_EQ(0, container.getNumOfModules());

    // One that does not stop is killed; in a container that is not running its services go at cleanup.
    Journal second;
    RecordingContainer configured(second);
    bringUp(configured, 4);
    RecordingModule stubborn("s", second);
    stubborn.stops = false;
    configured.addModule(&stubborn);
    // Started directly, so the module stands at 5 while its container stays at 4. Its removal
    // therefore includes the stop steps, although the container was not started.
    stubborn.start(0);
    second.clear();
    configured.removeModule(&stubborn);
    EXPECT_EQ((Journal{"s:stop", "s:waitForStop(20000)", "s:kill", "s:unconfigure", "s:releaseDependencies",
                       "s:unregisterService", "s:disconnectInternals", "s:cleanup", "s:unload"}),
              second);
}

TEST(ModuleContainer, StepsGoUpInOrderAndDownInReverse)
{
    Journal journal;
    RecordingContainer container(journal);
    RecordingModule a("a", journal);
    RecordingModule b("b", journal);
    container.addModule(&a);
    container.addModule(&b);
    EXPECT_TRUE(journal.empty()) << "nothing to do at state 0";
    container.load();
    container.init(0);
    container.resolveDependencies();
    container.configure();
    container.start(0);
    container.stop(0);
    container.unconfigure();
    container.releaseDependencies();
    container.cleanup(0);
    container.unload();
    // Each module finishes init, connectInternals and registerService before the next one begins,
    // and cleanup undoes them module by module, last one first. container.stop() does not wait, so
    // no waitForStop entry stands between stop and unconfigure.
    EXPECT_EQ((Journal{"a:load",
                       "b:load",
                       "a:init",
                       "a:connectInternals",
                       "a:registerService",
                       "b:init",
                       "b:connectInternals",
                       "b:registerService",
                       "a:resolveDependencies",
                       "b:resolveDependencies",
                       "hook:configure(all)",
                       "a:configure",
                       "b:configure",
                       "hook:start(all)",
                       "a:start",
                       "b:start",
                       "b:stop",
                       "a:stop",
                       "b:unconfigure",
                       "a:unconfigure",
                       "b:releaseDependencies",
                       "a:releaseDependencies",
                       "b:unregisterService",
                       "b:disconnectInternals",
                       "b:cleanup",
                       "a:unregisterService",
                       "a:disconnectInternals",
                       "a:cleanup",
                       "b:unload",
                       "a:unload"}),
              journal);
}

TEST(ModuleContainer, WaitForStopAsksFromTheLastAndStopsAtTheFirstRefusal)
{
    CaptureScope capture("ModuleContainer", BSS::DBG::LEVEL_ERROR);
    Journal journal;
    ModuleContainerC container;
    RecordingModule a("a", journal);
    RecordingModule b("b", journal);
    RecordingModule c("c", journal);
    container.addModule(&a);
    container.addModule(&b);
    container.addModule(&c);
    b.stops = false;
    EXPECT_FALSE(container.waitForStop(0));
    // c agrees, b refuses, and a is not asked, since the answer for the whole container is already
    // false.
    EXPECT_EQ((Journal{"c:waitForStop(0)", "b:waitForStop(0)"}), journal);
    ASSERT_EQ(1u, capture.consumer().lines().size());
    EXPECT_NE(std::string::npos, capture.consumer().all().find("did not stop within 0 ms"));
    EXPECT_EQ((std::vector<int>{BSS::DBG::LEVEL_ERROR}), capture.consumer().levels());

    journal.clear();
    b.stops = true;
    // The -1 reaches each module unchanged, and with b willing again the round gets as far as a.
    EXPECT_TRUE(container.waitForStop(-1));
    EXPECT_EQ((Journal{"c:waitForStop(-1)", "b:waitForStop(-1)", "a:waitForStop(-1)"}), journal);
    ModuleContainerC empty;
    EXPECT_TRUE(empty.waitForStop(100));
}

TEST(ModuleContainer, MisuseIsReported)
{
    CaptureScope capture("SystemErrorLogger", BSS::DBG::LEVEL_ERROR);
    ModuleContainerC container;
    ModuleContainerC other;
    Journal journal;
    RecordingModule module("m", journal);
    container.addModule(nullptr);
    container.addModule(&module);
    // The module already has a parent, so the second container turns it away and the counts stay 1
    // and 0.
    other.addModule(&module);
    EXPECT_EQ(1, container.getNumOfModules());
    EXPECT_EQ(0, other.getNumOfModules());

    SkippingInit skipping;
    skipping.load();
    skipping.init(0);
    // load() set the state to 1 and the empty init() left it there, so this step sees 1 where it
    // expects 2. It reports the gap and still moves on to 3.
    skipping.resolveDependencies();
    EXPECT_EQ(3, skipping.getModuleContState()) << "taken over anyway";
    const std::vector<std::string> lines = capture.consumer().lines();
    // One line each for the null pointer, the module that has a parent and the missed callback, in
    // the order of the calls.
    ASSERT_EQ(3u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("): false>>"));
    EXPECT_NE(std::string::npos, lines[1].find("): false>>"));
    EXPECT_NE(std::string::npos, lines[2].find("): " + BSS::HAL::getTypeNameOf(skipping) +
                                               " missed callback. (old state: 1 / new state: 3)>>"));
    container.removeModule(&module);
}

TEST(ModuleContainer, LoadersNeverLoadAndAreVisited)
{
    Journal journal;
    ModuleContainerC container;
    RecordingModule plain("p", journal);
    container.addModule(&plain);
    container.addModule("libscanner.so", true);
    // The same library name with the other flag value makes no second loader, so the count is the
    // plain module plus one.
    container.addModule("libscanner.so", false);
    EXPECT_EQ(2, container.getNumOfModules()) << "one loader per library name";
    EXPECT_FALSE(container.isModuleLoaded("libscanner.so"));
    EXPECT_FALSE(container.isModuleLoaded("unknown"));
    bringUp(container, 5);
    EXPECT_FALSE(container.isModuleLoaded("libscanner.so"));

    CountingVisitor visitor;
    container.acceptVisitor(visitor);
    // The outer "module" and "leave" are the container itself. Inside come the plain module's
    // pair, then the loader's name and its own pair. The loader had no module name given, so it
    // shows the library's.
    EXPECT_EQ((Journal{"module", "module", "leave", "loader libscanner.so", "module", "leave", "leave"}),
              visitor.seen);

    container.removeModule("libscanner.so");
    EXPECT_EQ(1, container.getNumOfModules());
    container.removeModule(&plain);

    ModuleLoaderC named("libx.so", "X", false);
    EXPECT_EQ("libx.so", named.getLibraryName());
    EXPECT_EQ("X", named.getModuleName());
    EXPECT_EQ(nullptr, named.getModule());
}

TEST(ModuleBase, DrivesItsComponentsFirst)
{
    class Component : public BSS::TSK::SysComponentC
    {
    };
    Component component;
    ModuleBaseC module;
    module.addComponent(&component);
    module.load();
    module.init(0);
    // The component is ready as soon as the module's init() is done; start() takes it to running,
    // and stop() brings it back to ready.
    EXPECT_EQ(BSS::TSK::SysComponentC::COMPCONT_STATE_READY, component.getSysComponentState());
    module.resolveDependencies();
    module.configure();
    module.start(0);
    EXPECT_EQ(BSS::TSK::SysComponentC::COMPCONT_STATE_RUNNING, component.getSysComponentState());
    EXPECT_EQ(5, module.getModuleContState());
    module.stop(0);
    EXPECT_TRUE(module.waitForStop(0));
    EXPECT_EQ(BSS::TSK::SysComponentC::COMPCONT_STATE_READY, component.getSysComponentState());
    CountingVisitor visitor;
    module.acceptVisitor(visitor);
    // The component container shows itself as a component, then its one component.
    EXPECT_EQ((Journal{"module", "component", "component", "leave"}), visitor.seen);
    module.unconfigure();
    module.releaseDependencies();
    module.cleanup(0);
    module.removeComponent(&component);
    module.unload();
}
