#include <arvolt/streamcore/PushNewSampleDeserialization.h>

#include <arvolt/streamcore/IStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamType.h>

#include "SampleData.h"

namespace arvolt {

TransformResult PushNewSampleDeserialization::transform(SampleDeserializationData& data)
{
    auto* type = data.stream.streamType();
    core::streamcore::Sample sample = core::streamcore::unfilledSample(type);
    sample.Deserialize(data.in);
    // A rejected form leaves the sample without its bytes; pushing that would pass garbage on as
    // a real value.
    if (data.in.fail()) {
        return {TransformResult::Failed, "Payload is not a valid sample of type " +
                                             (type != nullptr ? type->GetFullName() : std::string())};
    }
    data.stream.pushNew(sample, data.callerId);
    return {};
}

} // namespace arvolt
