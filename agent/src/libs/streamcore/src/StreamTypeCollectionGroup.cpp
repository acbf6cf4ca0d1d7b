#include <arvolt/streamcore/StreamTypeCollectionGroup.h>

#include <Poco/Logger.h>

#include <memory>

namespace arvolt {
namespace core {
namespace streamcore {

using serialization::INode;
using serialization::NodeRef;
using serialization::Serializer;

StreamTypeCollectionGroup::StreamTypeCollectionGroup(std::string const& name, INamedObject const* parent,
                                                     char separator)
    : GenericGroup(name, parent, separator)
{
}

StreamTypeCollectionGroup::StreamTypeCollectionGroup(Serializer<NodeRef> const& serializer, INode const& node,
                                                     INamedObject const* parent)
    : GenericGroup(std::string(), parent, '.')
{
    using namespace serialization;
    name = serializer.Deserialize<std::string>(node["Name"], Mandatory(), Throw(true, Poco::Logger::root()));
    separator = serializer.Deserialize<char>(node["GroupSeparator"], Mandatory(),
                                             StandardValueErrorHandler<char>('.'));
    Fill(serializer, node);
}

StreamTypeCollectionGroup::~StreamTypeCollectionGroup() = default;

StreamTypeCollection* StreamTypeCollectionGroup::GetPtr(std::string const& collectionName) const
{
    return FindItem(collectionName);
}

StreamTypeCollection& StreamTypeCollectionGroup::Get(std::string const& collectionName) const
{
    return GetItem(collectionName);
}

StreamTypeCollection* StreamTypeCollectionGroup::Add(std::string const& collectionName)
{
    auto collection = std::make_unique<StreamTypeCollection>(collectionName, this, separator);
    return InsertItem(collectionName, collection);
}

StreamTypeCollection* StreamTypeCollectionGroup::Add(Serializer<NodeRef> const& serializer, INode const& node)
{
    using namespace serialization;
    std::string const collectionName =
        serializer.Deserialize<std::string>(node["Name"], Mandatory(), Throw(true, Poco::Logger::root()));
    auto collection = std::make_unique<StreamTypeCollection>(serializer, node, this);
    return InsertItem(collectionName, collection);
}

void StreamTypeCollectionGroup::Fill(Serializer<NodeRef> const& serializer, INode const& node)
{
    Poco::Mutex::ScopedLock lock(mutex);
    for (NodeRef const& child : node["Groups"].GetNodes()) {
        auto group = std::make_unique<StreamTypeCollectionGroup>(serializer, child, this);
        std::string const groupName = group->GetName();
        if (std::shared_ptr<StreamTypeCollectionGroup> present = FindGroup(groupName).lock()) {
            present->Fill(serializer, child);
        } else {
            InsertGroup(groupName, group);
        }
    }
    for (NodeRef const& child : node["TypeCollections"].GetNodes()) {
        auto collection = std::make_unique<StreamTypeCollection>(serializer, child, this);
        std::string const collectionName = collection->GetName();
        InsertItem(collectionName, collection);
    }
}

void StreamTypeCollectionGroup::Serialize(Serializer<NodeRef> const& serializer, INode& node) const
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
    for (StreamTypeCollectionGroup const* group : ListGroups()) {
        NodeRef groupNode = groupsNode.AddNode("Group", 1);
        group->Serialize(serializer, groupNode);
    }
    NodeRef collectionsNode = node.AddNode("TypeCollections", 17);
    for (StreamTypeCollection const* collection : ListItems()) {
        NodeRef collectionNode = collectionsNode.AddNode("TypeCollection", 1);
        collection->Serialize(serializer, collectionNode);
    }
}

void StreamTypeCollectionGroup::RemoveAllTypesOfVersion(utils::Version const& version)
{
    // Repository first, then groups parent before child, like every other walk of the tree.
    if (Poco::Mutex* repository = RepositoryMutex()) {
        Poco::Mutex::ScopedLock lock(*repository);
        RemoveAllTypesOfVersionPrivate(version);
    } else {
        RemoveAllTypesOfVersionPrivate(version);
    }
}

void StreamTypeCollectionGroup::RemoveAllTypesOfVersionPrivate(utils::Version const& version)
{
    Poco::Mutex::ScopedLock lock(mutex);
    for (auto const& entry : groups) {
        entry.second->RemoveAllTypesOfVersionPrivate(version);
    }
    for (auto it = items.begin(); it != items.end();) {
        StreamTypeCollection* collection = it->second;
        collection->Remove(version);
        if (collection->objects.empty()) {
            delete collection;
            it = items.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace streamcore
} // namespace core
} // namespace arvolt
