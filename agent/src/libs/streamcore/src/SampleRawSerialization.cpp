#include <arvolt/streamcore/SampleRawSerialization.h>

#include "RawEntry.h"

#include <arvolt/streamcore/Sample.h>

namespace arvolt {

TransformResult SampleRawSerialization::transform(SampleSerializationData& data)
{
    auto const& sample = data.args.sample;
    if (!wire::entryZeroIsString(sample.GetStreamType())) {
        return wire::entryZeroIsNotString();
    }
    // Straight from the sample's buffer: raw payloads can be large. getTempString only looks.
    auto const range = const_cast<core::streamcore::Sample&>(sample).getTempString(0);
    if (range.first != nullptr) {
        data.out.write(range.first, range.second - range.first);
    }
    return {};
}

} // namespace arvolt
