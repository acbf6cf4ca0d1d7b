#pragma once

#include <arvolt/testsupport/Files.h>
#include <arvolt/testsupport/TempDir.h>

#include <Poco/Delegate.h>
#include <Poco/OSP/BundleContextFactory.h>
#include <Poco/OSP/BundleFactory.h>
#include <Poco/OSP/BundleLoader.h>
#include <Poco/OSP/CodeCache.h>
#include <Poco/OSP/ServiceRegistry.h>
#include <Poco/OSP/SystemEvents.h>

#include <string>
#include <vector>

namespace arvolt {
namespace testsupport {

// One bundle framework over a temporary bundle directory, code cache and data directory; header only,
// so a test that uses it links platform_osp itself.
struct BundleFramework
{
    TempDir dir;
    Poco::OSP::ServiceRegistry registry;
    Poco::OSP::SystemEvents events;
    Poco::OSP::CodeCache cache;
    Poco::OSP::BundleLoader loader;
    std::vector<std::string> log; // "<kind> <symbolic name>" per bundle event

    BundleFramework()
        : cache(dir.path("cache"), true),
          loader(cache, new Poco::OSP::BundleFactory(Poco::OSP::LanguageTag()),
                 new Poco::OSP::BundleContextFactory(registry, events, Poco::Path(dir.path("data"))), true)
    {
        auto& e = loader.events();
        for (auto* event :
             {&e.bundleLoaded, &e.bundleInstalled, &e.bundleResolved, &e.bundleStarting, &e.bundleStarted,
              &e.bundleStopping, &e.bundleStopped, &e.bundleUninstalled, &e.bundleUnloaded})
            *event += Poco::delegate(this, &BundleFramework::record);
    }

    ~BundleFramework()
    {
        auto& e = loader.events();
        for (auto* event :
             {&e.bundleLoaded, &e.bundleInstalled, &e.bundleResolved, &e.bundleStarting, &e.bundleStarted,
              &e.bundleStopping, &e.bundleStopped, &e.bundleUninstalled, &e.bundleUnloaded})
            *event -= Poco::delegate(this, &BundleFramework::record);
    }

    // Copies a packed archive into the bundle directory under the given relative path.
    std::string stage(std::string const& archive, std::string const& relative)
    {
        std::string target = dir.path("bundles/" + relative);
        copyFile(archive, target);
        return target;
    }

    void record(const void*, Poco::OSP::BundleEvent& event)
    {
        static char const* const names[] = {"loaded",   "installed", "resolved",    "starting", "started",
                                            "stopping", "stopped",   "uninstalled", "unloaded"};
        log.push_back(std::string(names[event.kind]) + " " + event.bundle->symbolicName());
    }
};

} // namespace testsupport
} // namespace arvolt
