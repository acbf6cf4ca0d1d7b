#include <arvolt/streamcore/GenericRepo.h>
#include <arvolt/streamcore/StreamTypeRepository.h>

#include <memory>

namespace arvolt {
namespace core {
namespace streamcore {

using serialization::INode;
using serialization::NodeRef;
using serialization::Serializer;

class StreamTypeRepositoryPrivate : public GenericRepo<StreamTypeCollectionGroup, StreamTypeCollection>,
                                    public serialization::ISerializable
{
public:
    explicit StreamTypeRepositoryPrivate(char separator) : GenericRepo(separator) {}

    void Serialize(Serializer<NodeRef> const& serializer, INode& node) const override
    {
        using namespace serialization;
        serializer.Serialize(node.AddNode("GroupSeparator", 1), Separator(), Optional(),
                             StandardErrorHandler());
        NodeRef rootNode = node.AddNode("Group", 1);
        Root().Serialize(serializer, rootNode);
    }
};

StreamTypeRepository::StreamTypeRepository(Poco::Logger&, char groupSeparator)
    : d(std::make_unique<StreamTypeRepositoryPrivate>(groupSeparator))
{
    utils::Version const step(1, 0, 0);
    Add("Any")->PushNew(step);
    Add("Raw")->PushNew(step)->Add("data", BaseType::String, 1);
}

StreamTypeRepository::~StreamTypeRepository() = default;

void StreamTypeRepository::Serialize(Serializer<NodeRef> const& serializer, INode& node) const
{
    d->Serialize(serializer, node);
}

void StreamTypeRepository::Fill(Serializer<NodeRef> const& serializer, INode const& node)
{
    Poco::Mutex::ScopedLock lock(d->RepositoryMutex());
    d->Root().Fill(serializer, node["Group"]);
}

StreamTypeCollectionGroup& StreamTypeRepository::GetRoot() const
{
    return d->Root();
}

bool StreamTypeRepository::IsEmpty() const
{
    return d->IsRootEmpty();
}

char StreamTypeRepository::groupSeparator() const
{
    return d->Separator();
}

void StreamTypeRepository::Clear()
{
    d->ClearAll();
}

StreamTypeCollection* StreamTypeRepository::GetPtr(std::string const& path) const
{
    return d->ItemPtrAt(path);
}

StreamTypeCollection& StreamTypeRepository::operator[](std::string const& path) const
{
    return d->ItemAt(path);
}

StreamTypeCollection& StreamTypeRepository::Get(std::string const& path) const
{
    return d->ItemAt(path);
}

StreamTypeCollectionGroup* StreamTypeRepository::GetGroupPtr(std::string const& path) const
{
    return d->GroupPtrAt(path);
}

StreamTypeCollectionGroup& StreamTypeRepository::GetGroup(std::string const& path) const
{
    return d->GroupAt(path);
}

bool StreamTypeRepository::Remove(std::string const& path)
{
    return d->RemoveAt(path);
}

StreamTypeCollection* StreamTypeRepository::Add(std::string const& path)
{
    // Storing and the parent fix-up run under one hold of the repository mutex, so that no
    // removal can slip in between.
    Poco::Mutex::ScopedLock lock(d->RepositoryMutex());
    char const separator = d->Separator();
    std::string::size_type const last = path.rfind(separator);
    std::string const name = last == std::string::npos ? path : path.substr(last + 1);
    auto collection = std::make_unique<StreamTypeCollection>(name, &d->Root(), separator);
    StreamTypeCollection* stored = d->AddItemAt(path, collection);
    if (stored != nullptr && last != std::string::npos && last != 0) {
        stored->SetParent(d->GroupPtrAt(path.substr(0, last)));
    }
    return stored;
}

StreamTypeCollection* StreamTypeRepository::Add(Serializer<NodeRef> const& serializer, INode const& node)
{
    Poco::Mutex::ScopedLock lock(d->RepositoryMutex());
    auto collection = std::make_unique<StreamTypeCollection>(serializer, node, &d->Root());
    std::string const path = collection->GetName();
    return d->AddItemAt(path, collection);
}

StreamTypeCollectionGroup* StreamTypeRepository::AddGroup(std::string const& path)
{
    return d->AddGroupAt(path);
}

void StreamTypeRepository::runAtomically(std::function<void()> const& fn) const
{
    Poco::Mutex::ScopedLock lock(d->RepositoryMutex());
    fn();
}

} // namespace streamcore
} // namespace core
} // namespace arvolt
