/*
 * Keeps a tree of named groups and streams and moves it to and from configuration nodes. The node
 * constructor reads the group's own name and separator, then Fill builds child groups and streams,
 * going down recursively. AddSamplesToExistingStreams walks the same node form but only feeds
 * streams already present, and Serialize writes the form back. The walks over the tree hold the
 * group's mutex from start to end.
 */
#include <arvolt/streamcore/StreamGroup.h>

#include "StreamNodeType.h"

#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>

#include <Poco/Logger.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace arvolt {
namespace core {
namespace streamcore {

using serialization::INode;
using serialization::NodeRef;
using serialization::Serializer;

namespace {

// The agent's own logger when one exists (its name begins with "Arvolt_"), else the root.
Poco::Logger* agentLogger()
{
    // Only loggers that already exist are listed, and the choice is made while the group is being
    // constructed. The first name with the prefix wins.
    std::vector<std::string> names;
    Poco::Logger::names(names);
    for (std::string const& name : names) {
        if (name.rfind("Arvolt_", 0) == 0) {
            return &Poco::Logger::get(name);
        }
    }
    return &Poco::Logger::root();
}

// The name has no fallback: a node without one raises an exception, which also ends a Fill in
// progress.
std::string readName(Serializer<NodeRef> const& serializer, INode const& node)
{
    using namespace serialization;
    return serializer.Deserialize<std::string>(node["Name"], Mandatory(), Throw(true, Poco::Logger::root()));
}

// Null for a class this agent does not know.
std::unique_ptr<IStream> createStream(std::string const& className, Serializer<NodeRef> const& serializer,
                                      INode const& node, StreamTypeRepository const& types)
{
    // A history stream reads its further settings from the node itself, while a generic one needs
    // nothing but its type.
    if (className == "HistoryStream") {
        return std::make_unique<HistoryStream>(serializer, node, types);
    }
    if (className == "GenericStream") {
        return std::make_unique<IStream>(streamTypeOfNode(serializer, node, types));
    }
    return nullptr;
}

} // namespace

StreamGroup::StreamGroup(std::string const& name, INamedObject const* parent, char separator)
    : GenericGroup(name, parent, separator), logger(agentLogger())
{
}

// The base gets an empty name and '.' for now, as the real values have to be read from the node.
// Both are set before Fill, because Fill creates child groups with this group as their parent.
StreamGroup::StreamGroup(Serializer<NodeRef> const& serializer, INode const& node, INamedObject* parent,
                         StreamTypeRepository const& types)
    : GenericGroup(std::string(), parent, '.'), logger(agentLogger())
{
    using namespace serialization;
    name = readName(serializer, node);
    separator = serializer.Deserialize<char>(node["GroupSeparator"], Mandatory(),
                                             StandardValueErrorHandler<char>('.'));
    Fill(serializer, node, types);
}

StreamGroup::~StreamGroup() = default;

IStream* StreamGroup::getPtr(std::string const& streamName) const
{
    return FindItem(streamName);
}

IStream& StreamGroup::get(std::string const& streamName) const
{
    return GetItem(streamName);
}

// Takes ownership of stream at once, so it is deleted if InsertItem throws or leaves it in
// offered. Callers should go on with the returned pointer, not the one they passed.
IStream* StreamGroup::add(std::string const& streamName, IStream* stream)
{
    std::unique_ptr<IStream> offered(stream);
    return InsertItem(streamName, offered);
}

// Adds a single stream from its node, with "HistoryStream" as the class when none is given. An
// unknown class is an error here, whereas Fill logs it and carries on.
IStream* StreamGroup::add(Serializer<NodeRef> const& serializer, INode const& node,
                          StreamTypeRepository const& types)
{
    using namespace serialization;
    std::string const className = serializer.Deserialize<std::string>(
        node["Class"], Mandatory(), StandardValueErrorHandler<std::string>("HistoryStream"));
    std::unique_ptr<IStream> stream = createStream(className, serializer, node, types);
    // Read before the null check so that the message can name the stream.
    std::string const streamName = readName(serializer, node);
    if (!stream) {
        throw std::invalid_argument("Stream '" + streamName + "' has the unknown class '" + className + "'.");
    }
    return InsertItem(streamName, stream);
}

// Merges the node into what the group already holds, so it can be called on a filled group as well
// as by the constructor.
void StreamGroup::Fill(Serializer<NodeRef> const& serializer, INode const& node,
                       StreamTypeRepository const& types)
{
    using namespace serialization;
    // Poco::Mutex is recursive, so calls made below on the same thread may lock it again.
    Poco::Mutex::ScopedLock lock(mutex);
    for (NodeRef const& child : node["Groups"].GetNodes()) {
        auto group = std::make_unique<StreamGroup>(serializer, child, this, types);
        std::string const groupName = group->GetName();
        // When a group of that name exists, the node is read into it and the newly built group is
        // dropped. With "A" holding stream s1 and a node "A" listing s2, s1 stays and s2 is added
        // to it.
        if (std::shared_ptr<StreamGroup> present = FindGroup(groupName).lock()) {
            present->Fill(serializer, child, types);
        } else {
            InsertGroup(groupName, group);
        }
    }
    for (NodeRef const& child : node["Streams"].GetNodes()) {
        if (child.GetName() != "Stream") {
            logger->warning(
                "Please always use <Stream> as a child node of <Streams>. Anything else than <Stream> "
                "will be ignored since v. 2.4.");
        }
        std::string const className = serializer.Deserialize<std::string>(
            child["Class"], Mandatory(), StandardValueErrorHandler<std::string>("HistoryStream"));
        std::unique_ptr<IStream> stream = createStream(className, serializer, child, types);
        std::string const streamName = readName(serializer, child);
        if (!stream) {
            logger->warning("Stream '" + streamName + "' has the unknown class '" + className +
                            "' and is left out.");
            // One unknown class costs only that stream; the rest of the section is still loaded.
            continue;
        }
        InsertItem(streamName, stream);
    }
}

// Creates nothing: groups and streams in the node that are not found here are passed over without
// a message, together with everything below them.
void StreamGroup::AddSamplesToExistingStreams(Serializer<NodeRef> const& serializer, INode const& node,
                                              StreamTypeRepository const& types)
{
    Poco::Mutex::ScopedLock lock(mutex);
    for (NodeRef const& child : node["Groups"].GetNodes()) {
        if (std::shared_ptr<StreamGroup> present = FindGroup(readName(serializer, child)).lock()) {
            present->AddSamplesToExistingStreams(serializer, child, types);
        }
    }
    for (NodeRef const& child : node["Streams"].GetNodes()) {
        if (auto* stream = getPtr<HistoryStream>(readName(serializer, child))) {
            stream->fill(serializer, child);
        }
    }
}

// Compares addresses, so an equal type held in another object does not count as in use. Child
// groups are searched first, and the first match ends the search.
bool StreamGroup::IsStreamTypeInUse(StreamType const* type) const
{
    Poco::Mutex::ScopedLock lock(mutex);
    for (auto const& entry : groups) {
        if (entry.second->IsStreamTypeInUse(type)) {
            return true;
        }
    }
    for (auto const& entry : items) {
        if (entry.second->streamType() == type) {
            return true;
        }
    }
    return false;
}

// Writes the node form that the constructor and Fill read: name, separator, child groups, then
// streams. Child groups write themselves by the same method.
void StreamGroup::Serialize(Serializer<NodeRef> const& serializer, INode& node) const
{
    using namespace serialization;
    Poco::Mutex::ScopedLock lock(mutex);
    serializer.Serialize(node.AddNode("Name", 10), name, Optional(), StandardErrorHandler());
    // Only an uncommon separator is written, so that reading the section back keeps full names.
    if (separator != '.' && parent != nullptr) {
        serializer.Serialize(node.AddNode("GroupSeparator", 10), separator, Optional(),
                             StandardErrorHandler());
    }
    NodeRef groupsNode = node.AddNode("Groups", 17);
    for (StreamGroup const* group : ListGroups()) {
        NodeRef groupNode = groupsNode.AddNode("Group", 1);
        group->Serialize(serializer, groupNode);
    }
    NodeRef streamsNode = node.AddNode("Streams", 17);
    // The names are copied first, so the loop below does not walk items while it looks up and
    // serializes the streams.
    std::vector<std::string> names;
    names.reserve(items.size());
    for (auto const& entry : items) {
        names.push_back(entry.first);
    }
    for (std::string const& streamName : names) {
        NodeRef streamNode = streamsNode.AddNode("Stream", 1);
        // The group writes the name because it is the key in items; readName needs it when the
        // section is read back. The stream then adds its own data to the same node.
        serializer.Serialize(streamNode.AddNode("Name", 2), streamName, Optional(), StandardErrorHandler());
        get(streamName).Serialize(serializer, streamNode);
    }
}

} // namespace streamcore
} // namespace core
} // namespace arvolt
