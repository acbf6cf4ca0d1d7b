/*
 * Provides the stream type for discovery results, with a single string entry `value`, and
 * instantiates the service's forwarding template. add and remove share
 * BeaconScanPrivate::typeVersion, so the version taken out is the one put in.
 */
#include "BeaconScan.h"

#include "BeaconScanPrivate.h"

#include <arvolt/service/ForwardingServiceImpl.h>
#include <arvolt/service/ServiceBundleActivator.h>
#include <arvolt/streamcore/BaseType.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeCollectionGroup.h>

namespace arvolt {

// Instantiated here because BeaconScan.h only forward-declares BeaconScanPrivate, while this file
// includes its header.
template class ForwardingService<BeaconScanPrivate>;

void SimpleUPnPDiscoveryStreamTypeManager::add(core::streamcore::StreamTypeCollectionGroup& group) const
{
    group.Add("SimpleUPnPDiscovery")->Add(BeaconScanPrivate::typeVersion)->Add("value", BaseType::String, 0);
}

void SimpleUPnPDiscoveryStreamTypeManager::remove(core::streamcore::StreamTypeCollectionGroup& group) const
{
    // The collection may be absent, in which case there is nothing to remove.
    auto* collection = group.GetPtr("SimpleUPnPDiscovery");
    if (collection != nullptr) {
        collection->Remove(BeaconScanPrivate::typeVersion);
    }
}

} // namespace arvolt

ARVOLT_SERVICE_BUNDLE_MANIFEST(arvolt::BeaconScan, arvolt::SimpleUPnPDiscoveryStreamTypeManager,
                               "arvolt::BeaconScanBundleActivator")
