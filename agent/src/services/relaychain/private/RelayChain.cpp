#include "RelayChain.h"

#include "RelayChainPrivate.h"

#include <arvolt/service/ServiceBundleActivator.h>

namespace arvolt {

RelayChain::RelayChain(Poco::Logger& logger) : Service(logger), d(new RelayChainPrivate(logger)) {}

RelayChain::~RelayChain()
{
    delete d;
}

void RelayChain::init(INode const& node, ServiceArgs const& args)
{
    d->init(node, args);
}

void RelayChain::shutdown()
{
    d->shutdown();
}

} // namespace arvolt

ARVOLT_SERVICE_BUNDLE_MANIFEST(arvolt::RelayChain, arvolt::RelayChainStreamTypeManager,
                               "arvolt::RelayChainBundleActivator")
