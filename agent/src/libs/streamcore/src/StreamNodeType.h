#pragma once

#include <arvolt/serialization/INode.h>
#include <arvolt/serialization/NodeRef.h>
#include <arvolt/serialization/Serializer.h>

namespace arvolt {
namespace core {
namespace streamcore {

class StreamType;
class StreamTypeRepository;

// The type a stream node names by "Type" and "TypeVersion": the newest version when the node gives none.
StreamType* streamTypeOfNode(serialization::Serializer<serialization::NodeRef> const& serializer,
                             serialization::INode const& node, StreamTypeRepository const& types);

} // namespace streamcore
} // namespace core
} // namespace arvolt
