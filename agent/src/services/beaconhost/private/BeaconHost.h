#pragma once

#include <arvolt/service/ForwardingService.h>
#include <arvolt/service/StreamTypeManager.h>

#include <memory>
#include <string>
#include <vector>

namespace IoT {
namespace NetworkEnvironment {
class NetworkEnvironmentServiceImpl;
}
} // namespace IoT

namespace arvolt {

class BeaconHostPrivate;

// The UPnP announcer: SSDP announcements of one device type on every IPv4 address of the selected
// interfaces, following address changes, and an HTTP server answering with the device description.
class BeaconHost : public ForwardingService<BeaconHostPrivate>
{
public:
    // init reads the configuration and starts server and announcements; a running instance is shut
    // down first.
    using ForwardingService::ForwardingService;

    // The instance's watcher of the system's addresses, for tests that force a scan.
    IoT::NetworkEnvironment::NetworkEnvironmentServiceImpl& networkEnvironment();
    // The addresses announced now, in order.
    std::vector<std::string> announcedAddresses() const;
};

// The announcer defines no stream types.
class SimpleUPnPServerStreamTypeManager : public StreamTypeManager
{
};

} // namespace arvolt
