/*
 * Keeps the list of loaded bundles and takes them through loading, resolving, starting, stopping
 * and unloading. Loading and unloading announce themselves through events, and bundleStarted and
 * bundleStopped record the start order so that stopping can run backwards. Bulk operations work on
 * copies of these lists. Methods that hold the mutex call others that lock it again, so it has to
 * be recursive, as Poco::Mutex is.
 */
#include "Poco/OSP/BundleLoader.h"

#include "Poco/OSP/OSPException.h"

#include <Poco/Path.h>

#include <algorithm>

namespace Poco {
namespace OSP {

BundleLoader::BundleLoader(CodeCache& codeCache, BundleFactory::Ptr bundleFactory,
                           BundleContextFactory::Ptr contextFactory, bool autoUpdateCodeCache)
    : _codeCache(codeCache), _bundleFactory(std::move(bundleFactory)),
      _contextFactory(std::move(contextFactory)), _autoUpdateCodeCache(autoUpdateCodeCache),
      _logger(Poco::Logger::get("osp.core"))
{
    if (_bundleFactory.isNull() || _contextFactory.isNull())
        throw Poco::NullPointerException("BundleLoader needs a bundle factory and a context factory");
}

BundleLoader::~BundleLoader()
{
    // Bundles may outlive the loader through pointers held elsewhere; they must not reach back.
    for (auto& bundle : _bundles)
        bundle->setContext(Poco::AutoPtr<BundleContext>());
}

Bundle::Ptr BundleLoader::loadBundle(std::string const& archivePath)
{
    std::string const path = Poco::Path(archivePath).absolute().toString();
    BundleArchive archive = BundleArchive::fromFile(path);
    if (!archive.has(BundleManifest::PATH))
        throw BundleLoadException("Bundle archive has no " + BundleManifest::PATH, path);
    BundleManifest manifest = BundleManifest::parse(archive.read(BundleManifest::PATH));

    // Reading and parsing need no lock. The duplicate test and the insertion must share one, or
    // two threads could both add the same symbolic name.
    Poco::Mutex::ScopedLock lock(_mutex);
    if (!findBundle(manifest.symbolicName).isNull())
        throw BundleLoadException("Bundle already loaded", manifest.symbolicName);
    Bundle::Ptr bundle = _bundleFactory->createBundle(*this, path, manifest, archive);
    // The context is set before the bundle is listed and announced, so a LOADED subscriber finds
    // it in place.
    bundle->setContext(_contextFactory->createBundleContext(*bundle, *this));
    _bundles.push_back(bundle);
    _events.fire(this, bundle, BundleEvent::EV_BUNDLE_LOADED);
    return bundle;
}

Bundle::Ptr BundleLoader::findBundle(std::string const& symbolicName) const
{
    Poco::Mutex::ScopedLock lock(_mutex);
    for (auto const& bundle : _bundles) {
        if (bundle->symbolicName() == symbolicName)
            return bundle;
    }
    return Bundle::Ptr();
}

// Null and unknown bundles are ignored. The pointer is taken by value, which keeps the bundle
// alive for the event after the list has dropped it.
void BundleLoader::unloadBundle(Bundle::Ptr bundle)
{
    if (bundle.isNull())
        return;
    Poco::Mutex::ScopedLock lock(_mutex);
    auto it = std::find(_bundles.begin(), _bundles.end(), bundle);
    if (it == _bundles.end())
        return;
    // A Poco exception from stop is logged and the bundle is unloaded all the same.
    try {
        bundle->stop();
    } catch (Poco::Exception& exc) {
        _logger.error(exc.displayText());
    }
    _bundles.erase(std::find(_bundles.begin(), _bundles.end(), bundle));
    _events.fire(this, bundle, BundleEvent::EV_BUNDLE_UNLOADED);
}

// The vector is a copy, so an operation that changes the loader's lists does not disturb the loop.
// A Poco exception from one bundle is logged and the next one still gets its turn.
template <class Operation>
void BundleLoader::eachLogged(std::vector<Bundle::Ptr> bundles, Operation operation)
{
    for (auto& bundle : bundles) {
        try {
            operation(*bundle);
        } catch (Poco::Exception& exc) {
            _logger.error(exc.displayText());
        }
    }
}

void BundleLoader::resolveAllBundles()
{
    Poco::Mutex::ScopedLock lock(_mutex);
    eachLogged(listBundles(), [](Bundle& bundle) {
        if (bundle.state() == Bundle::INSTALLED)
            bundle.resolve();
    });
}

void BundleLoader::startAllBundles()
{
    Poco::Mutex::ScopedLock lock(_mutex);
    // Load order; a bundle starts the bundles it requires first.
    eachLogged(listBundles(), [](Bundle& bundle) {
        // The state is read when the bundle's turn comes, so one already started as a requirement
        // of an earlier bundle is skipped.
        if (bundle.state() == Bundle::INSTALLED || bundle.state() == Bundle::RESOLVED)
            bundle.start();
    });
}

void BundleLoader::stopAllBundles()
{
    Poco::Mutex::ScopedLock lock(_mutex);
    // If A, B and C started in that order, C stops first, so a bundle stops before the ones it was
    // started on top of. The order is copied because bundleStopped erases from _startOrder.
    std::vector<Bundle::Ptr> order;
    for (auto it = _startOrder.rbegin(); it != _startOrder.rend(); ++it)
        order.push_back(Bundle::Ptr(*it, true));
    eachLogged(order, [](Bundle& bundle) { bundle.stop(); });
}

void BundleLoader::unloadAllBundles()
{
    Poco::Mutex::ScopedLock lock(_mutex);
    std::vector<Bundle::Ptr> bundles = listBundles();
    for (auto it = bundles.rbegin(); it != bundles.rend(); ++it)
        unloadBundle(*it);
}

std::vector<Bundle::Ptr> BundleLoader::listBundles() const
{
    Poco::Mutex::ScopedLock lock(_mutex);
    return _bundles;
}

void BundleLoader::bundleStarted(Bundle& bundle)
{
    // These are plain pointers without a reference, so an entry must be removed by bundleStopped
    // before its bundle is destroyed.
    _startOrder.push_back(&bundle);
}

void BundleLoader::bundleStopped(Bundle& bundle)
{
    _startOrder.erase(std::remove(_startOrder.begin(), _startOrder.end(), &bundle), _startOrder.end());
}

} // namespace OSP
} // namespace Poco
