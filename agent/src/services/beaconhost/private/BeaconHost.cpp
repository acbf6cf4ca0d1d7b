/*
 * Connects the public BeaconHost to its implementation: both accessors forward to d, and the
 * manifest at the end registers the service with its stream type manager and activator name.
 */
#include "BeaconHost.h"

#include "BeaconHostPrivate.h"

#include <arvolt/service/ForwardingServiceImpl.h>
#include <arvolt/service/ServiceBundleActivator.h>

namespace arvolt {

// Instantiating the base here needs BeaconHostPrivate as a complete type, hence the private header
// above.
template class ForwardingService<BeaconHostPrivate>;

IoT::NetworkEnvironment::NetworkEnvironmentServiceImpl& BeaconHost::networkEnvironment()
{
    return d->networkEnvironment();
}

std::vector<std::string> BeaconHost::announcedAddresses() const
{
    return d->announcedAddresses();
}

} // namespace arvolt

ARVOLT_SERVICE_BUNDLE_MANIFEST(arvolt::BeaconHost, arvolt::SimpleUPnPServerStreamTypeManager,
                               "arvolt::BeaconHostBundleActivator")
