#include "WebGate.h"

#include "WebGatePrivate.h"

#include <arvolt/service/ServiceBundleActivator.h>
#include <arvolt/service/StreamTypeManager.h>

namespace arvolt {

WebGate::WebGate(Poco::Logger& logger) : Service(logger), d(new WebGatePrivate(logger)) {}

WebGate::~WebGate() = default;

void WebGate::init(INode const& node, ServiceArgs const& args)
{
    d->init(node, args);
}

void WebGate::shutdown()
{
    d->shutdown();
}

void WebGate::serialize(INode& node) const
{
    d->serialize(node);
}

} // namespace arvolt

ARVOLT_SERVICE_BUNDLE_MANIFEST(arvolt::WebGate, arvolt::StreamTypeManager, "arvolt::WebGateBundleActivator")
