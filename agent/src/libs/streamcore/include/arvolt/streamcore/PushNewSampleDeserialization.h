#pragma once

#include <arvolt/streamcore/ITransform.h>
#include <arvolt/streamcore/TransformData.h>

namespace arvolt {

// Reads the binary form of a sample of the target stream's type and pushes it. A payload the
// binary reader rejects fails the step and pushes nothing.
class PushNewSampleDeserialization : public ITransform<SampleDeserializationData>
{
public:
    TransformResult transform(SampleDeserializationData& data) override;
};

} // namespace arvolt
