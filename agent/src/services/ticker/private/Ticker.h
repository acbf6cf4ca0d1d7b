#pragma once

#include <arvolt/service/ForwardingService.h>

#include <memory>

namespace arvolt {

class TickerPrivate;

// Calls one method of another service instance at a fixed rate, on a timer thread of its own.
class Ticker : public ForwardingService<TickerPrivate>
{
public:
    explicit Ticker(Poco::Logger& logger);
    // As shutdown, it waits for a call in progress; no call starts afterwards.
    ~Ticker() override;
};

} // namespace arvolt
