#pragma once

#include <arvolt/streamcore/ITransform.h>
#include <arvolt/streamcore/TransformData.h>

namespace arvolt {

// Writes the bytes of entry 0, which must be a String, with neither length nor terminator.
class SampleRawSerialization : public ITransform<SampleSerializationData>
{
public:
    TransformResult transform(SampleSerializationData& data) override;
};

} // namespace arvolt
