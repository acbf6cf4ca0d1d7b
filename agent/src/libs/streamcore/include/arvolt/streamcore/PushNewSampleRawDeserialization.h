#pragma once

#include <arvolt/streamcore/ITransform.h>
#include <arvolt/streamcore/RawDeserializer.h>
#include <arvolt/streamcore/TransformData.h>

namespace arvolt {

// Takes the rest of the payload as entry 0 of a sample of the target stream's type and pushes it;
// entry 0 must be a String. An empty rest is a valid, empty text.
class PushNewSampleRawDeserialization : public ITransform<SampleDeserializationData>, public RawDeserializer
{
public:
    TransformResult transform(SampleDeserializationData& data) override;
};

} // namespace arvolt
