#pragma once

#include "Child.h"

#include <cstdint>
#include <memory>
#include <string>

namespace example_test {

// A mosquitto of the test on a free loopback port, with its configuration, log and persistence
// file in the given folder. It can be stopped and started again on the same port; its persistence
// keeps the sessions of durable subscribers across that.
class Broker
{
public:
    explicit Broker(std::string const& folder);
    ~Broker();

    void start();
    // Returns once the port no longer accepts connections.
    void stop();
    std::uint16_t port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    // True once the broker acknowledged a subscription of that client, false when the deadline passed.
    bool waitForSubscription(std::string const& clientId) const;

private:
    std::string folder_;
    std::string config_;
    std::uint16_t port_ = 0;
    std::unique_ptr<Child> process_;
};

// Whether something accepts TCP connections on that loopback port.
bool accepts(std::uint16_t port);

} // namespace example_test
