#pragma once

#include <arvolt/serialization/Serializer.h>

#include <memory>

namespace arvolt {

class IStream;
class HistoryStream;

namespace core {
namespace streamcore {

class StreamType;
class StreamTypeRepository;

// The stream node form read back: "Type" and "TypeVersion" name the type (the newest version
// when no version is given), "MaxSize" the capacity, "Samples" the stored samples.
namespace streamnode {

StreamType* resolveType(serialization::Serializer<serialization::NodeRef> const& serializer,
                        serialization::INode const& node, StreamTypeRepository const& types);
std::unique_ptr<HistoryStream> readHistoryStream(serialization::Serializer<serialization::NodeRef> const& serializer,
                                                 serialization::INode const& node,
                                                 StreamTypeRepository const& types);
// Pushes each child of "Samples" in document order with a nil caller.
void pushSamples(HistoryStream& stream, serialization::Serializer<serialization::NodeRef> const& serializer,
                 serialization::INode const& node);

} // namespace streamnode
} // namespace streamcore
} // namespace core
} // namespace arvolt
