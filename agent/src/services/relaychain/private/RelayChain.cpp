/*
 * Instantiates the forwarding template where RelayChainPrivate is a complete type, and declares
 * the bundle's service, type manager and activator.
 */
#include "RelayChain.h"

#include "RelayChainPrivate.h"

#include <arvolt/service/ForwardingServiceImpl.h>
#include <arvolt/service/ServiceBundleActivator.h>

namespace arvolt {

template class ForwardingService<RelayChainPrivate>;

} // namespace arvolt

ARVOLT_SERVICE_BUNDLE_MANIFEST(arvolt::RelayChain, arvolt::RelayChainStreamTypeManager,
                               "arvolt::RelayChainBundleActivator")
