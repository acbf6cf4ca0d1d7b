/*
 * Chooses the proxy class by the binding's direction. Both kinds subscribe in their constructors,
 * ProxyIn to its topic and ProxyOut to its stream, so a created proxy is already active and needs
 * its shutdown.
 */
#include "ProxyFactory.h"

#include "ProxyIn.h"
#include "ProxyOut.h"

namespace arvolt {
namespace mqtt2 {

std::shared_ptr<IProxy> ProxyFactory::create(Poco::Logger& logger, IProxy::StreamRepository& streams,
                                             ConnectTask& connectTask, Binding const& binding)
{
    if (binding.Direction != In) {
        return std::make_shared<ProxyOut>(logger, streams, connectTask, binding);
    }
    return std::make_shared<ProxyIn>(logger, streams, connectTask, binding);
}

} // namespace mqtt2
} // namespace arvolt
