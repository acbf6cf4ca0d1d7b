#pragma once

#include <arvolt/service/Service.h>

#include <memory>

namespace arvolt {

// Calls one method of another service instance at a fixed rate, on a timer thread of its own.
class Ticker : public Service
{
public:
    explicit Ticker(Poco::Logger& logger);
    ~Ticker() override;

    void init(INode const& node, ServiceArgs const& args) override;
    // Waits for a call in progress; no call starts afterwards.
    void shutdown() override;

private:
    class TickerPrivate;
    std::unique_ptr<TickerPrivate> d;
};

} // namespace arvolt
