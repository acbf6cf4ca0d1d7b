/*
 * Carries the agent's factory and logger to bundles through the framework's service registry.
 * tryGetServiceBundleInfo finds the component by name and combines its pointers with the names and
 * version of the context's own bundle. The component and the record only refer to the factory and
 * logger, so both must outlive them.
 */
#include <arvolt/service/ServiceBundleInfo.h>

#include <Poco/OSP/Bundle.h>
#include <Poco/OSP/ServiceRef.h>
#include <Poco/OSP/ServiceRegistry.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace arvolt {

char const* const ServiceFactoryComponent::SERVICE_NAME = "arvolt.service.factory";

ServiceFactoryComponent::ServiceFactoryComponent(ServiceFactory& factory, Poco::Logger& logger)
    : factory_(factory), logger_(logger)
{
}

ServiceFactoryComponent::~ServiceFactoryComponent() = default;

ServiceFactory& ServiceFactoryComponent::factory() const
{
    return factory_;
}

Poco::Logger& ServiceFactoryComponent::logger() const
{
    return logger_;
}

namespace {

template <class T> T narrowed(int value)
{
    // A version part outside the target range is clamped, not wrapped: in eight bits 300 becomes
    // 255, and -1 becomes 0.
    return static_cast<T>(std::clamp<long>(value, 0, std::numeric_limits<T>::max()));
}

} // namespace

bool tryGetServiceBundleInfo(Poco::OSP::BundleContext::Ptr const& context, ServiceBundleInfo& info)
{
    if (context.isNull()) {
        return false;
    }
    Poco::OSP::ServiceRef::Ptr const ref =
        context->registry().findByName(ServiceFactoryComponent::SERVICE_NAME);
    if (ref.isNull()) {
        return false;
    }
    auto* component = dynamic_cast<ServiceFactoryComponent*>(ref->instance().get());
    Poco::OSP::Bundle::Ptr const bundle = context->thisBundle();
    // This is the last test before the record is written. The cast gives null when a service of
    // another class is registered under the name.
    if (component == nullptr || bundle.isNull()) {
        return false;
    }
    Poco::OSP::Version const& version = bundle->version();
    info.typeName = bundle->name();
    info.bundleName = bundle->symbolicName();
    info.version =
        utils::Version(narrowed<std::uint8_t>(version.major()), narrowed<std::uint8_t>(version.minor()),
                       narrowed<std::uint16_t>(version.revision()));
    info.factory = &component->factory();
    info.logger = &component->logger();
    return true;
}

} // namespace arvolt
