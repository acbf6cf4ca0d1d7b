#pragma once

#include <arvolt/streamcore/ITransform.h>
#include <arvolt/streamcore/TransformData.h>

namespace arvolt {

// Writes the sample in its binary form (offset table, then data).
class SampleSerialization : public ITransform<SampleSerializationData>
{
public:
    TransformResult transform(SampleSerializationData& data) override;
};

} // namespace arvolt
