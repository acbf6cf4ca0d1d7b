#pragma once

#include <arvolt/packager/Interfaces.h>

namespace arvolt {
namespace core {
namespace streamcore {
class StreamType;
}
} // namespace core

// The packager's view of one stream type; shared by every stream of that type object.
class TypeHandlerAV : public TypeHandler
{
public:
    explicit TypeHandlerAV(core::streamcore::StreamType const& type);

    core::streamcore::StreamType const* streamType() const { return streamType_; }

private:
    core::streamcore::StreamType const* streamType_;
};

} // namespace arvolt
