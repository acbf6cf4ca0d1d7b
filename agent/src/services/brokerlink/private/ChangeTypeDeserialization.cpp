/*
 * Consumes the leading change-type byte of a payload, checks it, and lets the inner step read on
 * from the next byte.
 */
#include "ChangeTypeDeserialization.h"

namespace arvolt {

ChangeTypeDeserialization::ChangeTypeDeserialization(ITransform<SampleDeserializationData>* inner)
    : inner_(inner)
{
}

TransformResult ChangeTypeDeserialization::transform(SampleDeserializationData& data)
{
    TransformResult result;
    // Held as int so that end of input stays distinct from byte 0xFF, which the range check then
    // rejects.
    int const byte = data.in.get();
    if (byte == std::char_traits<char>::eof()) {
        result.status = TransformResult::Failed;
        result.message = "the payload ends before its change type.";
        return result;
    }
    if (static_cast<unsigned char>(byte) > 2) {
        result.status = TransformResult::Failed;
        result.message = "switch value is out of range.";
        return result;
    }
    return inner_->transform(data);
}

} // namespace arvolt
