#pragma once

#include "Poco/OSP/Bundle.h"

#include <Poco/AutoPtr.h>
#include <Poco/Logger.h>
#include <Poco/Path.h>
#include <Poco/RefCountedObject.h>

#include <string>

namespace Poco {
namespace OSP {

class BundleLoader;
class ServiceRegistry;
class SystemEvents;

// What a bundle's activator sees of the framework.
class BundleContext : public Poco::RefCountedObject
{
public:
    using Ptr = Poco::AutoPtr<BundleContext>;

    BundleContext(Bundle& bundle, BundleLoader& loader, ServiceRegistry& registry, SystemEvents& events,
                  Poco::Path const& dataDirectory);

    Bundle::Ptr thisBundle() const;
    ServiceRegistry& registry() const { return _registry; }
    SystemEvents& events() const { return _events; }
    // "osp.bundle." + symbolic name.
    Poco::Logger& logger() const;
    // <data directory>/<symbolic name>/; empty when the framework has no data directory.
    Poco::Path persistentDirectory() const;
    // Null when no bundle of that name is loaded.
    Bundle::Ptr findBundle(std::string const& symbolicName) const;

protected:
    ~BundleContext() override;

private:
    Bundle& _bundle; // the bundle owns its context
    BundleLoader& _loader;
    ServiceRegistry& _registry;
    SystemEvents& _events;
    Poco::Path _dataDirectory;
};

} // namespace OSP
} // namespace Poco
