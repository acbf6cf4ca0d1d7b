/*
 * Registers the tunnel service and its stream type manager as one loadable bundle.
 */
#include "PortBridgePrivate.h"
#include "PortBridgeStreamTypeManager.h"

#include <arvolt/service/ServiceBundleActivator.h>

ARVOLT_SERVICE_BUNDLE_MANIFEST(arvolt::PortBridgePrivate, arvolt::PortBridgeStreamTypeManager,
                               "arvolt::PortBridgeBundleActivator")
