#pragma once

#include "IProxy.h"

#include <memory>

namespace arvolt {
namespace mqtt2 {

class ProxyFactory
{
public:
    // An outbound proxy for any direction but In.
    static std::shared_ptr<IProxy> create(Poco::Logger& logger, IProxy::StreamRepository& streams,
                                          ConnectTask& connectTask, Binding const& binding);
};

} // namespace mqtt2
} // namespace arvolt
