#pragma once

#include <atomic>
#include <cstdint>

namespace arvolt {

// One role of the relay: the collector or the sender.
class IDaduruzObject
{
public:
    enum State : std::int32_t { Created = 0, Starting = 1, Running = 2, Stopped = 3 };

    virtual ~IDaduruzObject() = default;
    virtual void start() = 0;
    virtual void stop() = 0;

    // Read by the role's own threads while the service sets it.
    std::atomic<std::int32_t> state{Created};
};

} // namespace arvolt
