/*
 * Writes a sample's change type to the output as one raw byte.
 */
#include <arvolt/streamcore/ChangeTypeSerialization.h>

namespace arvolt {

TransformResult ChangeTypeSerialization::transform(SampleSerializationData& data)
{
    data.out.put(static_cast<char>(data.args.changeType));
    return {};
}

} // namespace arvolt
