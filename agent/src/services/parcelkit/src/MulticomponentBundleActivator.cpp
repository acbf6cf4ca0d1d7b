/*
 * Takes a bundle's components through start and stop. Both look up the service bundle info from
 * the context, hand its logger and factory to registerComponents or unregisterComponents, and then
 * log the new state. If that call throws, the exception leaves start or stop before the message,
 * so a logged state means that the call returned.
 */
#include <arvolt/parcelkit/MulticomponentBundleActivator.h>
#include <arvolt/service/ServiceBundleActivator.h>

#include <Poco/OSP/Bundle.h>

namespace arvolt {

MulticomponentBundleActivator::~MulticomponentBundleActivator() = default;

TypeInfo MulticomponentBundleActivator::componentType(std::string const& name, Context const& context)
{
    ServiceBundleInfo const info = requireServiceBundleInfo(context);
    // An empty name takes the bundle's own name (its manifest name, not the symbolic one).
    return TypeInfo{name.empty() ? context->thisBundle()->name() : name, info.version};
}

void MulticomponentBundleActivator::start(Context context)
{
    ServiceBundleInfo const info = requireServiceBundleInfo(context);
    registerComponents(*info.logger, *info.factory, context);
    tell(info, "started");
}

void MulticomponentBundleActivator::stop(Context context)
{
    ServiceBundleInfo const info = requireServiceBundleInfo(context);
    unregisterComponents(*info.logger, *info.factory, context);
    tell(info, "stopped");
}

void MulticomponentBundleActivator::tell(ServiceBundleInfo const& info, char const* state)
{
    // The level is asked first so that no text is built when information messages are off.
    if (info.logger->information())
        info.logger->information("Bundle '" + info.bundleName + "' in version " + info.version.toString() +
                                 " " + state + ".");
}

} // namespace arvolt
