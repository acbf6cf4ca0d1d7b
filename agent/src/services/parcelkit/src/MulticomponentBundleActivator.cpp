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
    return TypeInfo{name.empty() ? info.bundleName : name, info.version};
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
