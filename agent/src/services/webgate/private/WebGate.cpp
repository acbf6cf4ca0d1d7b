/*
 * Instantiates the service's forwarding code where WebGatePrivate is a complete type and declares
 * the bundle through its manifest macro.
 */
#include "WebGate.h"

#include "WebGatePrivate.h"

#include <arvolt/service/ForwardingServiceImpl.h>
#include <arvolt/service/ServiceBundleActivator.h>
#include <arvolt/service/StreamTypeManager.h>

namespace arvolt {

template class ForwardingService<WebGatePrivate>;

} // namespace arvolt

ARVOLT_SERVICE_BUNDLE_MANIFEST(arvolt::WebGate, arvolt::StreamTypeManager, "arvolt::WebGateBundleActivator")
