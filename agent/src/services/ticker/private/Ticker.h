#pragma once

#include <arvolt/service/ForwardingService.h>

#include <memory>

namespace arvolt {

class TickerPrivate;

// Calls one method of another service instance at a fixed rate, on a timer thread of its own.
// Destroying it shuts it down: it waits for a call in progress, and no call starts afterwards.
class Ticker : public ForwardingService<TickerPrivate>
{
public:
    using ForwardingService::ForwardingService;
};

} // namespace arvolt
