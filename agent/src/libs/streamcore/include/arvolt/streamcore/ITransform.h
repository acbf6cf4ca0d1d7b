#pragma once

#include <cstdint>
#include <string>

namespace arvolt {

// Outcome of one payload step.
struct TransformResult
{
    // Done; the step failed (message says why); the payload came from this agent itself.
    enum : std::int32_t { Done = 0, Failed = 1, OwnMessage = 2 };

    std::int32_t status = Done;
    std::string message;
};

// One step of a payload pipeline: writes part of a change into a payload, or reads part of a
// payload back. Steps keep no state, so one instance serves any number of payloads and threads.
template <class T> class ITransform
{
public:
    virtual ~ITransform() = default;
    virtual TransformResult transform(T& data) = 0;
};

} // namespace arvolt
