#pragma once

#include <arvolt/service/Factory.h>
#include <arvolt/utils/Version.h>

#include <Poco/OSP/BundleContext.h>
#include <Poco/OSP/Service.h>

#include <string>

namespace Poco {
class Logger;
}

namespace arvolt {

// What a starting service bundle needs to register its creators.
struct ServiceBundleInfo
{
    std::string typeName;
    std::string bundleName;
    utils::Version version;
    ServiceFactory* factory;
    Poco::Logger* logger;
};

// The framework service through which bundles reach the agent's service factory.
class ServiceFactoryComponent : public Poco::OSP::Service
{
public:
    static char const* const SERVICE_NAME; // "arvolt.service.factory"

    ServiceFactoryComponent(ServiceFactory& factory, Poco::Logger& logger);

    ServiceFactory& factory() const;
    Poco::Logger& logger() const;

protected:
    ~ServiceFactoryComponent() override;

private:
    ServiceFactory& factory_;
    Poco::Logger& logger_;
};

// Makes the agent's factory reachable to every bundle that starts afterwards, under
// ServiceFactoryComponent::SERVICE_NAME. Called once per start, before any bundle starts.
void registerServiceComponent(BundleRepository& bundleRepository, ServiceFactory& factory,
                              Poco::Logger& logger);

// Fills the record from the bundle of the context and the factory component; false, leaving the
// record untouched, when the framework holds no factory component.
bool tryGetServiceBundleInfo(Poco::OSP::BundleContext::Ptr const& context, ServiceBundleInfo& info);

} // namespace arvolt
