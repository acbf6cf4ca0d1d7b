#pragma once

#include "Poco/OSP/BundleContext.h"

#include <Poco/AutoPtr.h>
#include <Poco/Path.h>
#include <Poco/RefCountedObject.h>

namespace Poco {
namespace OSP {

class BundleLoader;
class ServiceRegistry;
class SystemEvents;

// Makes the one context of every bundle over the framework's registry, events and data directory.
class BundleContextFactory : public Poco::RefCountedObject
{
public:
    using Ptr = Poco::AutoPtr<BundleContextFactory>;

    BundleContextFactory(ServiceRegistry& registry, SystemEvents& events, Poco::Path dataDirectory);

    virtual BundleContext::Ptr createBundleContext(Bundle& bundle, BundleLoader& loader);

protected:
    ~BundleContextFactory() override;

private:
    ServiceRegistry& _registry;
    SystemEvents& _events;
    Poco::Path _dataDirectory;
};

} // namespace OSP
} // namespace Poco
