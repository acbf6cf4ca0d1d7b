#pragma once

#include <arvolt/service/ForwardingService.h>
#include <arvolt/service/StreamTypeManager.h>

namespace arvolt {

class RelayChainPrivate;

// Carries the samples of one stream from a lower device to a higher one on the same network: as
// collector it makes its own stream API and announcer, as sender it finds a collector and sends every
// new sample of its local stream there. Publishes no members and no types.
class RelayChain : public ForwardingService<RelayChainPrivate>
{
public:
    // init reads the configuration, reports inactive and starts the role; the role's exception leaves
    // it. shutdown stops the role; the child instances stay in the service repository.
    using ForwardingService::ForwardingService;
};

// The relay's type group stays empty.
class RelayChainStreamTypeManager : public StreamTypeManager
{
};

} // namespace arvolt
