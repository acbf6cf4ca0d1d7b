#pragma once

#include <arvolt/streamcore/ITransform.h>
#include <arvolt/streamcore/TransformData.h>

#include <memory>

namespace arvolt {

// Reads the change-type byte of a payload (0 to 2) and leaves the rest to the inner step.
class ChangeTypeDeserialization : public ITransform<SampleDeserializationData>
{
public:
    // Takes ownership of `inner`.
    explicit ChangeTypeDeserialization(ITransform<SampleDeserializationData>* inner);

    TransformResult transform(SampleDeserializationData& data) override;

private:
    std::unique_ptr<ITransform<SampleDeserializationData>> inner_;
};

} // namespace arvolt
