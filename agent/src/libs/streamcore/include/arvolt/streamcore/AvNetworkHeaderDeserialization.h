#pragma once

#include <arvolt/streamcore/AvNetworkHeader.h>
#include <arvolt/streamcore/ITransform.h>
#include <arvolt/streamcore/TransformData.h>

namespace arvolt {

// Checks the sender header. The agent's own UUID marks an echo of its own message (status 2,
// nothing more read); otherwise the hash must be one the target type accepts. Bytes missing at
// the end of a short payload count as zero.
class AvNetworkHeaderDeserialization : public ITransform<SampleDeserializationData>
{
public:
    TransformResult transform(SampleDeserializationData& data) override;
};

} // namespace arvolt
