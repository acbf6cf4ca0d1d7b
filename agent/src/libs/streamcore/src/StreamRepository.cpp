#include <arvolt/streamcore/StreamRepository.h>

#include <arvolt/streamcore/GenericRepo.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace arvolt {
namespace core {
namespace streamcore {

using serialization::INode;
using serialization::NodeRef;
using serialization::Serializer;

class StreamRepository::StreamRepositoryPrivate : public GenericRepo<StreamGroup, IStream>,
                                                  public serialization::ISerializable
{
public:
    explicit StreamRepositoryPrivate(char separator) : GenericRepo(separator) {}

    using GenericRepo::SetSeparator;

    void Serialize(Serializer<NodeRef> const& serializer, INode& node) const override
    {
        using namespace serialization;
        serializer.Serialize(node.AddNode("GroupSeparator", 1), Separator(), Optional(),
                             StandardErrorHandler());
        NodeRef rootNode = node.AddNode("Group", 1);
        Root().Serialize(serializer, rootNode);
    }
};

StreamRepository::StreamRepository(Poco::Logger&, char separator)
    : d(std::make_unique<StreamRepositoryPrivate>(separator))
{
}

StreamRepository::~StreamRepository() = default;

StreamGroup& StreamRepository::GetGroup(std::string const& path) const
{
    return d->GroupAt(path);
}

std::weak_ptr<StreamGroup> StreamRepository::group(std::string const& path) const
{
    return d->GroupRefAt(path);
}

void StreamRepository::Serialize(Serializer<NodeRef> const& serializer, INode& node) const
{
    d->Serialize(serializer, node);
}

void StreamRepository::Fill(Serializer<NodeRef> const& serializer, INode const& section,
                            StreamTypeRepository const& types)
{
    using namespace serialization;
    Poco::Mutex::ScopedLock lock(d->RepositoryMutex());
    std::string const text = serializer.Deserialize<std::string>(section["GroupSeparator"], Mandatory(),
                                                                 StandardValueErrorHandler<std::string>("."));
    if (text.size() != 1) {
        throw std::runtime_error("Invalid GroupSeparator given as: " + text + " default would be: .");
    }
    // The root keeps the separator it was made with; only the path separator follows the section.
    d->SetSeparator(text[0]);
    d->Root().Fill(serializer, section["Group"], types);
}

IStream* StreamRepository::add(std::string const& path, IStream* stream)
{
    std::unique_ptr<IStream> offered(stream);
    return d->AddItemAt(path, offered);
}

StreamGroup* StreamRepository::AddGroup(std::string const& path)
{
    return d->AddGroupAt(path);
}

IStream& StreamRepository::get(std::string const& path) const
{
    return d->ItemAt(path);
}

IStream* StreamRepository::getPtr(std::string const& path) const
{
    return d->ItemPtrAt(path);
}

bool StreamRepository::exists(std::string const& path) const
{
    return d->ItemPtrAt(path) != nullptr;
}

StreamGroup* StreamRepository::GetGroupPtr(std::string const& path) const
{
    return d->GroupPtrAt(path);
}

StreamGroup& StreamRepository::GetRoot() const
{
    return d->Root();
}

bool StreamRepository::Remove(std::string const& path)
{
    return d->RemoveAt(path);
}

void StreamRepository::Clear()
{
    d->ClearAll();
}

bool StreamRepository::IsEmpty() const
{
    return d->IsRootEmpty();
}

char StreamRepository::groupSeparator() const
{
    return d->Separator();
}

std::vector<std::string> StreamRepository::splitPath(std::string const& path) const
{
    return d->SplitPath(path);
}

void StreamRepository::runAtomically(std::function<void()> const& fn) const
{
    Poco::Mutex::ScopedLock lock(d->RepositoryMutex());
    fn();
}

bool StreamRepository::IsStreamTypeInUse(StreamType const* type) const
{
    Poco::Mutex::ScopedLock lock(d->RepositoryMutex());
    return d->Root().IsStreamTypeInUse(type);
}

bool StreamRepository::IsStreamTypeInUse(StreamTypeCollection const* collection) const
{
    Poco::Mutex::ScopedLock lock(d->RepositoryMutex());
    std::vector<StreamType*> const versions = collection->objects;
    for (StreamType const* type : versions) {
        if (IsStreamTypeInUse(type)) {
            return true;
        }
    }
    return false;
}

} // namespace streamcore
} // namespace core

namespace {

std::string identityText(core::streamcore::StreamRepository const& repository)
{
    core::streamcore::Sample const latest = repository.get<HistoryStream>("BaseClientInfo").getLatest();
    return latest.GetString(latest.EntryId("ClientId"));
}

} // namespace

Poco::UUID getUUID(core::streamcore::StreamRepository const& repository)
{
    return Poco::UUID(identityText(repository));
}

IStream& getInstanceStream(core::streamcore::StreamRepository const& repository, std::string const& name)
{
    return repository.get(identityText(repository) + repository.groupSeparator() + name);
}

bool isAgentOwnPath(core::streamcore::StreamRepository const& repository, std::string const& path)
{
    std::vector<std::string> const elements = repository.splitPath(path);
    if (std::find(elements.begin(), elements.end(), std::string()) != elements.end()) {
        return true;
    }
    if (elements.size() == 1 && elements.front() == "BaseClientInfo") {
        return true;
    }
    // Asked for every request of a remote writer: no exception on the way.
    auto const* info = repository.getPtr<HistoryStream>("BaseClientInfo");
    if (info == nullptr || info->empty()) {
        return false;
    }
    core::streamcore::Sample const latest = info->getLatest();
    std::uint16_t const entry = latest.tryEntryId("ClientId");
    if (entry == core::streamcore::StreamType::invalidEntryId) {
        return false;
    }
    std::vector<std::string> const identity = repository.splitPath(latest.GetString(entry));
    return !identity.empty() && elements.size() >= identity.size() &&
           std::equal(identity.begin(), identity.end(), elements.begin());
}

} // namespace arvolt
