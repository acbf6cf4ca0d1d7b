#pragma once

#include <arvolt/streamcore/ITransform.h>
#include <arvolt/streamcore/TransformData.h>

namespace arvolt {

// Writes the change type as one byte.
class ChangeTypeSerialization : public ITransform<SampleSerializationData>
{
public:
    TransformResult transform(SampleSerializationData& data) override;
};

} // namespace arvolt
