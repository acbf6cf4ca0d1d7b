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

} // namespace streamcore
} // namespace core
} // namespace arvolt
