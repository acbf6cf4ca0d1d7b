#pragma once

#include <cstdint>

namespace arvolt {
class CallerId;
namespace core {
namespace streamcore {

class Sample;

// What happened to a stream. The stream classes only push (0); other values are forwarded unchanged.
enum StreamChangeType : std::uint8_t { NewSample = 0 };

// What a subscriber receives; the references are valid only during the call.
struct SubscriptionArgs
{
    StreamChangeType changeType;
    Sample const& sample;
    CallerId const& callerId;
};

} // namespace streamcore
} // namespace core
} // namespace arvolt
