#pragma once

#include <arvolt/streamcore/ITransform.h>
#include <arvolt/streamcore/StreamType.h>

namespace arvolt {
namespace wire {

// Raw payloads are the bytes of entry 0, which only a String entry holds as they are.
inline bool entryZeroIsString(core::streamcore::StreamType const* type)
{
    return type != nullptr && type->GetNumEntries() > 0 && type->GetType(0) == BaseType::String;
}

inline TransformResult entryZeroIsNotString()
{
    return {TransformResult::Failed, "Entry at position 0 is not of type String"};
}

} // namespace wire
} // namespace arvolt
