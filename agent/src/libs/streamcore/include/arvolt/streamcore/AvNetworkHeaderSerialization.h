#pragma once

#include <arvolt/streamcore/AvNetworkHeader.h>
#include <arvolt/streamcore/ITransform.h>
#include <arvolt/streamcore/TransformData.h>

namespace arvolt {

// Writes the sender header: the sender UUID, then the hash of the sample's type.
class AvNetworkHeaderSerialization : public ITransform<SampleSerializationData>
{
public:
    TransformResult transform(SampleSerializationData& data) override;
};

} // namespace arvolt
