/*
 * Registers a new component that keeps references to the factory and the logger, so both must
 * outlive it.
 */
#include <arvolt/plugbay/BundleRepository.h>
#include <arvolt/service/ServiceBundleInfo.h>

namespace arvolt {

void registerServiceComponent(BundleRepository& bundleRepository, ServiceFactory& factory,
                              Poco::Logger& logger)
{
    bundleRepository.registerOSPService(ServiceFactoryComponent::SERVICE_NAME,
                                        new ServiceFactoryComponent(factory, logger));
}

} // namespace arvolt
