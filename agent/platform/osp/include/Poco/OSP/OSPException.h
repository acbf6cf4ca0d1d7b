#pragma once

#include <Poco/Exception.h>

namespace Poco {
namespace OSP {

// Every failure of the bundle framework; callers catch the family by its base.
POCO_DECLARE_EXCEPTION(, OSPException, Poco::Exception)
POCO_DECLARE_EXCEPTION(, BundleException, OSPException)
POCO_DECLARE_EXCEPTION(, BundleLoadException, BundleException)
POCO_DECLARE_EXCEPTION(, BundleResolveException, BundleException)
POCO_DECLARE_EXCEPTION(, BundleStateException, BundleException)
POCO_DECLARE_EXCEPTION(, BundleInstallException, BundleException)
POCO_DECLARE_EXCEPTION(, ExtensionPointException, OSPException)

} // namespace OSP
} // namespace Poco
