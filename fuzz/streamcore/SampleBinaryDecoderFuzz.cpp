// The binary sample form arrives from brokers and peers. Any bytes must either decode into a
// sample whose own binary form is exactly the bytes consumed, or fail the step with nothing pushed.
#include "WireTypes.h"

#include <arvolt/streamcore/PushNewSampleDeserialization.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string const bytes(reinterpret_cast<char const*>(data), size);
    std::istringstream in(bytes);
    wire_fuzz::LastSampleStream stream(&wire_fuzz::readingType());
    arvolt::SampleDeserializationData record{in, stream, Poco::UUID(), arvolt::CallerId()};
    arvolt::PushNewSampleDeserialization decode;
    arvolt::TransformResult const result = decode.transform(record);

    if (result.status == arvolt::TransformResult::Done) {
        if (!stream.last) {
            std::abort();
        }
        std::vector<unsigned char> written;
        stream.last->Serialize(written);
        if (written.size() > size ||
            std::string(written.begin(), written.end()) != bytes.substr(0, written.size())) {
            std::abort();
        }
    } else if (result.status != arvolt::TransformResult::Failed || result.message.empty() || stream.last) {
        std::abort();
    }
    return 0;
}
