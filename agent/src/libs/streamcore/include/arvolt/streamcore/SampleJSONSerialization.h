#pragma once

#include <arvolt/streamcore/ITransform.h>
#include <arvolt/streamcore/TransformData.h>

#include <string>

namespace arvolt {

namespace core {
namespace streamcore {
class Sample;
}
} // namespace core

// Writes the sample as one JSON object, one member per entry in entry order. The text is built
// in memory first, so a failure leaves the payload untouched.
class SampleJSONSerialization : public ITransform<SampleSerializationData>
{
public:
    TransformResult transform(SampleSerializationData& data) override;

    // The JSON text of a sample: a String entry as a string, an entry of one element as that
    // value, longer entries as "[ a,b,c ]". Names and strings are escaped; NaN and infinities
    // are written as null. An empty non-String entry throws std::out_of_range.
    static std::string toJson(core::streamcore::Sample const& sample);
};

} // namespace arvolt
