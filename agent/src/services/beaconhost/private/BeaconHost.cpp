#include "BeaconHost.h"

#include "BeaconHostPrivate.h"

#include <arvolt/service/ServiceBundleActivator.h>

namespace arvolt {

BeaconHost::BeaconHost(Poco::Logger& logger) : Service(logger), d(new BeaconHostPrivate(logger)) {}

BeaconHost::~BeaconHost() = default;

void BeaconHost::init(INode const& node, ServiceArgs const& args)
{
    d->init(node, args);
}

void BeaconHost::shutdown()
{
    d->shutdown();
}

void BeaconHost::serialize(INode& node) const
{
    d->serialize(node);
}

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
