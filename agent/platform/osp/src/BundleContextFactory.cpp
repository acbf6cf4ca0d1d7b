/*
 * Builds the context for each bundle by joining the bundle and loader of the call with the
 * registry, system events and data directory held here, so contexts from one factory share them.
 */
#include "Poco/OSP/BundleContextFactory.h"

namespace Poco {
namespace OSP {

BundleContextFactory::BundleContextFactory(ServiceRegistry& registry, SystemEvents& events,
                                           Poco::Path dataDirectory)
    : _registry(registry), _events(events), _dataDirectory(std::move(dataDirectory))
{
}

BundleContextFactory::~BundleContextFactory() = default;

BundleContext::Ptr BundleContextFactory::createBundleContext(Bundle& bundle, BundleLoader& loader)
{
    return BundleContext::Ptr(new BundleContext(bundle, loader, _registry, _events, _dataDirectory));
}

} // namespace OSP
} // namespace Poco
