#pragma once

#include <arvolt/serialization/INode.h>

namespace parcelwire {

// One direction of Parcelwire packaging, built from a component's node.
class Converter
{
public:
    Converter() = default;
    virtual ~Converter() = default;
    Converter(Converter const&) = delete;
    Converter& operator=(Converter const&) = delete;

    virtual void serialize(arvolt::core::serialization::INode& node) const = 0;
};

} // namespace parcelwire
