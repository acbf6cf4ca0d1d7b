/*
 * Turns a numeric event kind into a notification on the matching event, so that a caller passes
 * just the kind and subscribers attach to the events they need. Delegates run in the calling
 * thread before fire returns, so a slow one delays the caller.
 */
#include "Poco/OSP/BundleEvents.h"

namespace Poco {
namespace OSP {

void BundleEvents::fire(const void* sender, Bundle::Ptr const& bundle, int kind)
{
    BundleEvent event{bundle, kind};
    switch (kind) {
    case BundleEvent::EV_BUNDLE_LOADED:
        bundleLoaded.notify(sender, event);
        break;
    case BundleEvent::EV_BUNDLE_INSTALLED:
        bundleInstalled.notify(sender, event);
        break;
    case BundleEvent::EV_BUNDLE_RESOLVED:
        bundleResolved.notify(sender, event);
        break;
    case BundleEvent::EV_BUNDLE_STARTING:
        bundleStarting.notify(sender, event);
        break;
    case BundleEvent::EV_BUNDLE_STARTED:
        bundleStarted.notify(sender, event);
        break;
    case BundleEvent::EV_BUNDLE_STOPPING:
        bundleStopping.notify(sender, event);
        break;
    case BundleEvent::EV_BUNDLE_STOPPED:
        bundleStopped.notify(sender, event);
        break;
    case BundleEvent::EV_BUNDLE_UNINSTALLED:
        bundleUninstalled.notify(sender, event);
        break;
    case BundleEvent::EV_BUNDLE_UNLOADED:
        bundleUnloaded.notify(sender, event);
        break;
    // An unknown kind notifies nobody and raises no error, so a new kind needs its own case here.
    default:
        break;
    }
}

} // namespace OSP
} // namespace Poco
