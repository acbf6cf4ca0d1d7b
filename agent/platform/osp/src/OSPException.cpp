/*
 * Defines the framework's exception classes on top of Poco::Exception. Load, resolve, state and
 * install errors derive from BundleException, so one handler can catch them together, while
 * ExtensionPointException sits directly below OSPException.
 */
#include "Poco/OSP/OSPException.h"

#include <typeinfo>

namespace Poco {
namespace OSP {

POCO_IMPLEMENT_EXCEPTION(OSPException, Poco::Exception, "OSP exception")
POCO_IMPLEMENT_EXCEPTION(BundleException, OSPException, "Bundle exception")
POCO_IMPLEMENT_EXCEPTION(BundleLoadException, BundleException, "Cannot load bundle")
POCO_IMPLEMENT_EXCEPTION(BundleResolveException, BundleException, "Cannot resolve bundle")
POCO_IMPLEMENT_EXCEPTION(BundleStateException, BundleException, "Invalid bundle state")
POCO_IMPLEMENT_EXCEPTION(BundleInstallException, BundleException, "Cannot install bundle")
POCO_IMPLEMENT_EXCEPTION(ExtensionPointException, OSPException, "Extension point error")

} // namespace OSP
} // namespace Poco
