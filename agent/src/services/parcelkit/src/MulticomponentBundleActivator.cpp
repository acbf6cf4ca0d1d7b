#include <arvolt/parcelkit/MulticomponentBundleActivator.h>

#include <Poco/Exception.h>
#include <Poco/OSP/Bundle.h>

#include <stdexcept>

namespace arvolt {

MulticomponentBundleActivator::~MulticomponentBundleActivator() = default;

ServiceBundleInfo MulticomponentBundleActivator::bundleInfo(Context const& context)
{
    if (context.isNull())
        throw Poco::NullPointerException("bundle context");
    ServiceBundleInfo info{"", "", utils::Version(1, 0, 0), nullptr, nullptr};
    if (!tryGetServiceBundleInfo(context, info))
        throw std::logic_error("Bundle info could not be retrieved. Factory OSP service not registered?");
    return info;
}

TypeInfo MulticomponentBundleActivator::componentType(std::string const& name, Context const& context)
{
    ServiceBundleInfo const info = bundleInfo(context);
    // An empty name takes the bundle's own name (its manifest name, not the symbolic one).
    return TypeInfo{name.empty() ? context->thisBundle()->name() : name, info.version};
}

void MulticomponentBundleActivator::start(Context context)
{
    ServiceBundleInfo const info = bundleInfo(context);
    registerComponents(*info.logger, *info.factory, context);
    if (info.logger->information())
        info.logger->information("Bundle '" + info.bundleName + "' in version " + info.version.toString() +
                                 " started.");
}

void MulticomponentBundleActivator::stop(Context context)
{
    ServiceBundleInfo const info = bundleInfo(context);
    unregisterComponents(*info.logger, *info.factory, context);
    if (info.logger->information())
        info.logger->information("Bundle '" + info.bundleName + "' in version " + info.version.toString() +
                                 " stopped.");
}

} // namespace arvolt
