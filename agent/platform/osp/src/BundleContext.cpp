/*
 * Gives one bundle its view of the framework: a handle on itself, a logger, a data directory of
 * its own and a lookup of other bundles. The logger name and the directory both follow from the
 * bundle's symbolic name.
 */
#include "Poco/OSP/BundleContext.h"

#include "Poco/OSP/BundleLoader.h"

namespace Poco {
namespace OSP {

BundleContext::BundleContext(Bundle& bundle, BundleLoader& loader, ServiceRegistry& registry,
                             SystemEvents& events, Poco::Path const& dataDirectory)
    : _bundle(bundle), _loader(loader), _registry(registry), _events(events), _dataDirectory(dataDirectory)
{
}

BundleContext::~BundleContext() = default;

Bundle::Ptr BundleContext::thisBundle() const
{
    // The second argument makes the pointer add its own reference; without it, releasing the
    // result would drop a count that was never taken.
    return Bundle::Ptr(&_bundle, true);
}

Poco::Logger& BundleContext::logger() const
{
    return Poco::Logger::get("osp.bundle." + _bundle.symbolicName());
}

Poco::Path BundleContext::persistentDirectory() const
{
    if (_dataDirectory.toString().empty())
        return Poco::Path();
    Poco::Path dir(_dataDirectory);
    // Without this, "/data" would keep "data" as its file name and "a.b" would be pushed in front
    // of it, giving "/a.b/data" rather than "/data/a.b/".
    dir.makeDirectory();
    dir.pushDirectory(_bundle.symbolicName());
    return dir;
}

Bundle::Ptr BundleContext::findBundle(std::string const& symbolicName) const
{
    return _loader.findBundle(symbolicName);
}

} // namespace OSP
} // namespace Poco
