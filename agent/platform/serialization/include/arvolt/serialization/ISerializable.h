#pragma once

namespace arvolt {
namespace core {
namespace serialization {

class INode;
class NodeRef;
template <class NodeT> class Serializer;

// An object that writes itself into a configuration node.
class ISerializable
{
public:
    virtual ~ISerializable();
    virtual void Serialize(Serializer<NodeRef> const& serializer, INode& node) const = 0;
};

} // namespace serialization
} // namespace core
} // namespace arvolt
