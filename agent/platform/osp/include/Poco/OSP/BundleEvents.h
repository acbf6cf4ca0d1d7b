/*
 * Defines the notifications for a bundle's life cycle: a record naming the bundle and the kind of
 * change, and a group of Poco events with one member for each kind. Listeners subscribe to just
 * the steps they need.
 */
#pragma once

#include "Poco/OSP/Bundle.h"

#include <Poco/BasicEvent.h>

namespace Poco {
namespace OSP {

struct BundleEvent
{
    enum Kind {
        EV_BUNDLE_LOADED,
        EV_BUNDLE_INSTALLED,
        EV_BUNDLE_RESOLVED,
        EV_BUNDLE_STARTING,
        EV_BUNDLE_STARTED,
        EV_BUNDLE_STOPPING,
        EV_BUNDLE_STOPPED,
        EV_BUNDLE_UNINSTALLED,
        EV_BUNDLE_UNLOADED
    };

    // A counted reference, so the bundle stays alive at least as long as a copy of the event.
    Bundle::Ptr bundle;
    // Holds a Kind value as a plain int, matching the parameter of fire.
    int kind;
};

// The loader's events, fired synchronously on the thread that changed the bundle.
class BundleEvents
{
public:
    Poco::BasicEvent<BundleEvent> bundleLoaded;
    Poco::BasicEvent<BundleEvent> bundleInstalled;
    Poco::BasicEvent<BundleEvent> bundleResolved;
    Poco::BasicEvent<BundleEvent> bundleStarting;
    Poco::BasicEvent<BundleEvent> bundleStarted;
    Poco::BasicEvent<BundleEvent> bundleStopping;
    Poco::BasicEvent<BundleEvent> bundleStopped;
    Poco::BasicEvent<BundleEvent> bundleUninstalled;
    Poco::BasicEvent<BundleEvent> bundleUnloaded;

    void fire(const void* sender, Bundle::Ptr const& bundle, int kind);
};

} // namespace OSP
} // namespace Poco
