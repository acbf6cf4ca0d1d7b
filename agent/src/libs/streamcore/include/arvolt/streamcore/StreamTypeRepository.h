#pragma once

#include <arvolt/serialization/ISerializable.h>
#include <arvolt/serialization/Serializer.h>
#include <arvolt/streamcore/AtomicExecutor.h>
#include <arvolt/streamcore/StreamTypeCollectionGroup.h>

#include <functional>
#include <memory>
#include <string>

namespace Poco {
class Logger;
}

namespace arvolt {
namespace core {
namespace streamcore {

class StreamTypeRepositoryPrivate;

// Every stream type of the agent, addressed by the path of its collection ("Group.Sub.Type")
// and then by version. It starts with the built-in types "Any" and "Raw".
class StreamTypeRepository : public AtomicExecutor, public serialization::ISerializable
{
public:
    StreamTypeRepository(Poco::Logger& logger, char groupSeparator);
    ~StreamTypeRepository() override;

    // The "StreamTypeRepository" section: "GroupSeparator" and the root "Group".
    void Serialize(serialization::Serializer<serialization::NodeRef> const& serializer,
                   serialization::INode& node) const override;
    // Merges a section into the tree; its separator is not read.
    void Fill(serialization::Serializer<serialization::NodeRef> const& serializer,
              serialization::INode const& node);

    StreamTypeCollectionGroup& GetRoot() const;
    bool IsEmpty() const;
    char groupSeparator() const;
    void Clear(); // the built-in types go too

    StreamTypeCollection* GetPtr(std::string const& path) const;
    StreamTypeCollection& operator[](std::string const& path) const;       // ItemNotFoundException
    StreamTypeCollection& Get(std::string const& path) const;              // ItemNotFoundException
    StreamTypeCollectionGroup* GetGroupPtr(std::string const& path) const; // "" is the root
    StreamTypeCollectionGroup& GetGroup(std::string const& path) const;    // GroupNotFoundException
    bool Remove(std::string const& path);

    // The collection at the path, made with the groups before it when missing; null for "".
    StreamTypeCollection* Add(std::string const& path);
    // A collection read from an element whose "Name" is a whole path.
    StreamTypeCollection* Add(serialization::Serializer<serialization::NodeRef> const& serializer,
                              serialization::INode const& node);
    StreamTypeCollectionGroup* AddGroup(std::string const& path);

    // Runs fn as one unit under the repository's mutex, which is recursive, so fn may use the
    // repository's own operations.
    void runAtomically(std::function<void()> const& fn) const;

private:
    std::unique_ptr<StreamTypeRepositoryPrivate> d;
};

} // namespace streamcore
} // namespace core
} // namespace arvolt
