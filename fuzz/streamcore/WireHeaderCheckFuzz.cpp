// The sender header is the first thing read from every received payload. Any bytes must give one
// of the three outcomes, reading no further than the header.
#include "WireTypes.h"

#include <arvolt/streamcore/AvNetworkHeaderDeserialization.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Poco::UUID const ownId("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9");
    std::istringstream in(std::string(reinterpret_cast<char const*>(data), size));
    wire_fuzz::LastSampleStream stream(&wire_fuzz::readingType());
    arvolt::SampleDeserializationData record{in, stream, ownId, arvolt::CallerId()};
    arvolt::AvNetworkHeaderDeserialization check;
    arvolt::TransformResult const result = check.transform(record);

    // tellg gives -1 on a failed stream, and a short input can leave it failed. Clearing the state
    // first makes the position readable.
    in.clear();
    std::streamoff const consumed = in.tellg();
    switch (result.status) {
    case arvolt::TransformResult::OwnMessage:
        // At most 16 bytes may be consumed: 40 bytes of input must leave the position at 16, and 7
        // bytes at 7.
        if (!result.message.empty() || consumed != static_cast<std::streamoff>(std::min<size_t>(size, 16))) {
            std::abort();
        }
        break;
    case arvolt::TransformResult::Done:
        // Passing the header takes exactly 20 bytes, so a shorter input can never end here.
        if (!result.message.empty() || consumed != 20) {
            std::abort();
        }
        break;
    case arvolt::TransformResult::Failed:
        // The position is not checked for this outcome, only the message, which must name the
        // expected type by the full name its parent supplies.
        if (result.message.find(" send incompatible type. Expected:Fuzz.Reading") == std::string::npos) {
            std::abort();
        }
        break;
    default:
        std::abort();
    }
    // Applies to every outcome: checking the header alone must not push a sample.
    if (stream.last) {
        std::abort();
    }
    return 0;
}
