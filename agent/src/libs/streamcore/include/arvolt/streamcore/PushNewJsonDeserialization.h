#pragma once

#include <arvolt/streamcore/ITransform.h>
#include <arvolt/streamcore/TransformData.h>

namespace arvolt {

// Parses the rest of the payload as one JSON object, fills a sample of the target stream's type
// from its members and pushes it. Parser and filling errors leave as exceptions; nothing is pushed.
class PushNewJsonDeserialization : public ITransform<SampleDeserializationData>
{
public:
    TransformResult transform(SampleDeserializationData& data) override;
};

} // namespace arvolt
