#include <arvolt/streamcore/StreamTypeCollection.h>

#include <Poco/Logger.h>

#include <memory>
#include <stdexcept>

namespace arvolt {
namespace core {
namespace streamcore {

using serialization::INode;
using serialization::NodeRef;
using serialization::Serializer;

namespace {

char const* const collectionLabel = "StreamTypeCollection";

} // namespace

StreamTypeCollection::StreamTypeCollection(std::string const& name, INamedObject const* parent,
                                           char separator)
    : parent(parent), name(name), separator(separator)
{
    collectionName = collectionLabel;
}

StreamTypeCollection::StreamTypeCollection(std::string const& name, INamedObject const* parent,
                                           std::vector<StreamType> const& types, char separator)
    : StreamTypeCollection(name, parent, separator)
{
    for (StreamType const& type : types) {
        // Rebuilt under this collection so that the hash keys follow its name.
        auto copy = std::make_unique<StreamType>(type.GetVersion(), this);
        for (std::uint16_t i = 0; i < type.GetNumEntries(); ++i) {
            SampleEntry const& entry = type.getEntry(i);
            copy->Add(entry.name, entry.type, entry.initialSize);
        }
        utils::Version const version = copy->GetVersion();
        VersionedCollection::Add(copy.release(), version);
    }
}

StreamTypeCollection::StreamTypeCollection(Serializer<NodeRef> const& serializer, INode const& node,
                                           INamedObject const* parent)
    : parent(parent), separator('.')
{
    using namespace serialization;
    collectionName = collectionLabel;
    name = serializer.Deserialize<std::string>(node["Name"], Mandatory(), Throw(true, Poco::Logger::root()));
    separator = serializer.Deserialize<char>(node["GroupSeparator"], Mandatory(),
                                             StandardValueErrorHandler<char>('.'));
    for (NodeRef const& typeNode : node["Types"].GetNodes()) {
        Add(serializer, typeNode);
    }
}

StreamTypeCollection::~StreamTypeCollection() = default;

void StreamTypeCollection::Serialize(Serializer<NodeRef> const& serializer, INode& node) const
{
    using namespace serialization;
    serializer.Serialize(node.AddNode("Name", 10), name, Optional(), StandardErrorHandler());
    // Only an uncommon separator is written, so that reading the collection back keeps its full name.
    if (separator != '.') {
        serializer.Serialize(node.AddNode("GroupSeparator", 10), separator, Optional(),
                             StandardErrorHandler());
    }
    NodeRef types = node.AddNode("Types", 17);
    std::vector<StreamType*> const snapshot = objects;
    for (StreamType const* type : snapshot) {
        NodeRef typeNode = types.AddNode("Type", 1);
        type->Serialize(serializer, typeNode);
    }
}

std::string StreamTypeCollection::GetName() const
{
    return name;
}

std::string StreamTypeCollection::GetFullName() const
{
    std::string const parentName = parent != nullptr ? parent->GetFullName() : std::string();
    return parentName.empty() ? name : parentName + separator + name;
}

void StreamTypeCollection::SetParent(INamedObject const* newParent)
{
    if (newParent == nullptr) {
        throw std::invalid_argument("StreamTypeCollection must have a valid parent object.");
    }
    parent = newParent;
}

INamedObject const* StreamTypeCollection::GetParent() const
{
    return parent;
}

StreamType* StreamTypeCollection::Add(utils::Version const& version)
{
    return VersionedCollection::Add(new StreamType(version, this), version);
}

StreamType* StreamTypeCollection::Add(Serializer<NodeRef> const& serializer, INode const& typeNode)
{
    auto type = std::make_unique<StreamType>(serializer, typeNode, this);
    utils::Version const version = type->GetVersion();
    return VersionedCollection::Add(type.release(), version);
}

StreamType* StreamTypeCollection::PushNew(utils::Version const& delta)
{
    utils::Version const last = versions.empty() ? utils::Version(0, 0, 0) : versions.back();
    return VersionedCollection::Append(new StreamType(last + delta, this), delta);
}

StreamType* StreamTypeCollection::PushNew(Serializer<NodeRef> const& serializer, INode const& typeNode)
{
    auto type = std::make_unique<StreamType>(serializer, typeNode, this);
    utils::Version const delta = type->GetVersion();
    return VersionedCollection::Append(type.release(), delta);
}

} // namespace streamcore
} // namespace core
} // namespace arvolt
