/*
 * Writes the sample to the output through its own Serialize, returning a default-constructed
 * result.
 */
#include <arvolt/streamcore/SampleSerialization.h>

#include <arvolt/streamcore/Sample.h>

namespace arvolt {

TransformResult SampleSerialization::transform(SampleSerializationData& data)
{
    data.args.sample.Serialize(data.out);
    return {};
}

} // namespace arvolt
