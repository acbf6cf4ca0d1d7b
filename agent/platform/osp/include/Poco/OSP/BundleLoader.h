#pragma once

#include "Poco/OSP/Bundle.h"
#include "Poco/OSP/BundleContextFactory.h"
#include "Poco/OSP/BundleEvents.h"
#include "Poco/OSP/BundleFactory.h"
#include "Poco/OSP/CodeCache.h"

#include <Poco/Logger.h>
#include <Poco/Mutex.h>

#include <string>
#include <vector>

namespace Poco {
namespace OSP {

// Keeps the loaded bundles in load order and drives them as a whole.
// The destructor stops nothing and unloads no library: stopping is the owner's explicit business
// (stopAllBundles), and libraries stay mapped until the process ends.
class BundleLoader
{
public:
    BundleLoader(CodeCache& codeCache, BundleFactory::Ptr bundleFactory,
                 BundleContextFactory::Ptr contextFactory, bool autoUpdateCodeCache);
    ~BundleLoader();
    BundleLoader(BundleLoader const&) = delete;
    BundleLoader& operator=(BundleLoader const&) = delete;

    // A missing or bad archive, or a symbolic name already loaded, throws BundleLoadException.
    Bundle::Ptr loadBundle(std::string const& archivePath);
    Bundle::Ptr findBundle(std::string const& symbolicName) const;
    // Stops an active bundle and forgets it.
    void unloadBundle(Bundle::Ptr bundle);

    // These never throw: failures are logged on "osp.core" and the loop goes on.
    void resolveAllBundles();
    void startAllBundles();
    void stopAllBundles();
    void unloadAllBundles();

    std::vector<Bundle::Ptr> listBundles() const;
    BundleEvents& events() { return _events; }
    CodeCache& codeCache() { return _codeCache; }
    bool autoUpdateCodeCache() const { return _autoUpdateCodeCache; }
    // Serialises every state change of the loader's bundles.
    Poco::Mutex& mutex() const { return _mutex; }
    Poco::Logger& logger() const { return _logger; }

private:
    friend class Bundle;
    void bundleStarted(Bundle& bundle);
    void bundleStopped(Bundle& bundle);
    // Runs the operation on each bundle; a failure is logged and the loop goes on.
    template <class Operation> void eachLogged(std::vector<Bundle::Ptr> bundles, Operation operation);

    CodeCache& _codeCache;
    BundleFactory::Ptr _bundleFactory;
    BundleContextFactory::Ptr _contextFactory;
    bool _autoUpdateCodeCache;
    BundleEvents _events;
    std::vector<Bundle::Ptr> _bundles;
    std::vector<Bundle*> _startOrder;
    mutable Poco::Mutex _mutex;
    Poco::Logger& _logger;
};

} // namespace OSP
} // namespace Poco
