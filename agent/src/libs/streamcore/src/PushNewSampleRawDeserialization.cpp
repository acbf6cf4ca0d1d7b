/*
 * Turns a raw payload into a sample of the stream's type and pushes it with the caller's id,
 * refusing a type whose entry zero is not a string.
 */
#include <arvolt/streamcore/PushNewSampleRawDeserialization.h>

#include "RawEntry.h"

#include <arvolt/streamcore/IStream.h>
#include <arvolt/streamcore/Sample.h>

namespace arvolt {

TransformResult PushNewSampleRawDeserialization::transform(SampleDeserializationData& data)
{
    auto* type = data.stream.streamType();
    if (!wire::entryZeroIsString(type)) {
        return wire::entryZeroIsNotString();
    }
    core::streamcore::Sample sample(type);
    readRawData(data.in, sample);
    data.stream.pushNew(sample, data.callerId);
    return {};
}

} // namespace arvolt
