#pragma once

#include <arvolt/service/Service.h>

#include <memory>

namespace arvolt {

class WebGatePrivate;

// The agent's HTTP(S) server over the stream repositories: the stream API under the service root
// and static files from a web page folder, on one port with its own thread pool. It publishes no
// members and no status.
class WebGate : public Service
{
public:
    explicit WebGate(Poco::Logger& logger);
    ~WebGate() override;

    // Reads the configuration and starts the server, replacing a running one.
    void init(INode const& node, ServiceArgs const& args) override;
    void shutdown() override;
    void serialize(INode& node) const override;

private:
    std::unique_ptr<WebGatePrivate> d;
};

} // namespace arvolt
