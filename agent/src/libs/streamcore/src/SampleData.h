#pragma once

#include <arvolt/streamcore/Sample.h>

#include <cstdint>
#include <memory>

namespace arvolt {
namespace core {
namespace streamcore {

struct Sample::Data
{
    std::unique_ptr<unsigned char[]> bytes;
    std::unique_ptr<std::uint32_t[]> offsets;
    std::uint32_t offsetCount = 0; // N+1, fixed when the sample is built
    StreamType* type = nullptr;
    Poco::Timestamp timeStamp;

    std::uint32_t size() const { return offsetCount == 0 ? 0 : offsets[offsetCount - 1]; }
};

// A sample about to be read whole: its offsets but no buffer yet, so that a large type's initial
// layout is neither allocated nor zeroed only to be replaced. Usable only once Deserialize has
// succeeded; drop it otherwise.
Sample unfilledSample(StreamType* type);

} // namespace streamcore
} // namespace core
} // namespace arvolt
