#pragma once

#include <arvolt/service/ForwardingService.h>
#include <arvolt/service/StreamTypeManager.h>

#include <memory>

namespace arvolt {

class BeaconScanPrivate;

// The UPnP discovery listener: hears the SSDP announcements of one device type on one interface and
// publishes each found device's modelDescription in its "data" stream.
class BeaconScan : public ForwardingService<BeaconScanPrivate>
{
public:
    // init creates the "data" stream, reads the options and starts listening; a running instance is
    // shut down first.
    using ForwardingService::ForwardingService;
};

// SimpleUPnPDiscovery 1.0.0 {value String}.
class SimpleUPnPDiscoveryStreamTypeManager : public StreamTypeManager
{
public:
    void add(core::streamcore::StreamTypeCollectionGroup& group) const override;
    void remove(core::streamcore::StreamTypeCollectionGroup& group) const override;
};

} // namespace arvolt
