#pragma once

#include <arvolt/serialization/ISerializable.h>
#include <arvolt/serialization/Serializer.h>
#include <arvolt/streamcore/AtomicExecutor.h>
#include <arvolt/streamcore/StreamGroup.h>

#include <Poco/BasicEvent.h>
#include <Poco/UUID.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Poco {
class Logger;
}

namespace arvolt {
namespace core {
namespace streamcore {

class StreamType;
class StreamTypeCollection;
class StreamTypeRepository;

// Every live stream of the agent, addressed by the group names and the stream name joined by the
// group separator ("Group.Sub.Stream"). Streams handed to it belong to it.
class StreamRepository : public AtomicExecutor, public serialization::ISerializable
{
public:
    // The logger is not used; the root group gets the empty name and the separator.
    StreamRepository(Poco::Logger& logger, char separator);
    ~StreamRepository() override;

    virtual StreamGroup& GetGroup(std::string const& path) const; // "" is the root; GroupNotFoundException
    virtual std::weak_ptr<StreamGroup> group(std::string const& path) const; // empty when absent
    // The "StreamRepository" section: "GroupSeparator" and the root "Group".
    void Serialize(serialization::Serializer<serialization::NodeRef> const& serializer,
                   serialization::INode& node) const override;

    // Reads the section; its "GroupSeparator" must be one character (std::runtime_error) and
    // becomes the path separator. Stops at the first error; what was stored before stays.
    void Fill(serialization::Serializer<serialization::NodeRef> const& serializer,
              serialization::INode const& section, StreamTypeRepository const& types);

    // Takes the stream and stores it at the path, making missing groups. When the name is taken
    // the offered stream is deleted and the present one returned; the empty path deletes it and
    // gives null.
    IStream* add(std::string const& path, IStream* stream);
    StreamGroup* AddGroup(std::string const& path); // null for ""

    IStream& get(std::string const& path) const; // ItemNotFoundException with the whole path
    IStream* getPtr(std::string const& path) const;
    bool exists(std::string const& path) const;              // a stream, not a group
    template <class T> T& get(std::string const& path) const // std::bad_cast for another class
    {
        return dynamic_cast<T&>(get(path));
    }
    template <class T> T* getPtr(std::string const& path) const { return dynamic_cast<T*>(getPtr(path)); }

    StreamGroup* GetGroupPtr(std::string const& path) const; // "" is the root
    StreamGroup& GetRoot() const;

    // The stream the last element names, or failing that the group.
    bool Remove(std::string const& path);
    void Clear(); // the root stays
    bool IsEmpty() const;
    char groupSeparator() const;
    // The path's elements as every operation above splits it: a leading or doubled separator gives
    // an empty element, a trailing one none.
    std::vector<std::string> splitPath(std::string const& path) const;

    bool IsStreamTypeInUse(StreamType const* type) const;
    // Whether any version of the collection is some stream's type.
    bool IsStreamTypeInUse(StreamTypeCollection const* collection) const;

    // Runs fn as one unit under the repository's mutex: no stream or group is added or removed
    // meanwhile. The mutex is recursive, so fn may use the repository's own operations.
    void runAtomically(std::function<void()> const& fn) const;

    // The path of a stream made on the fly; fired by whoever makes it, never by the repository.
    Poco::BasicEvent<const std::string> streamCreated;

private:
    class StreamRepositoryPrivate;
    std::unique_ptr<StreamRepositoryPrivate> d;
};

} // namespace streamcore
} // namespace core

// The agent's identity: the "ClientId" of the latest sample of the root stream "BaseClientInfo".
Poco::UUID getUUID(core::streamcore::StreamRepository const& repository);
// The stream of that name in the group named by the agent's identity text.
IStream& getInstanceStream(core::streamcore::StreamRepository const& repository, std::string const& name);
// Whether remote writers must leave the path alone, decided on its elements as the repository splits
// them: the root stream "BaseClientInfo", the group named by the agent's identity and anything in or
// below it, and any path with an empty element (that one names no group or stream a writer may make).
// Without an identity only the first and the last.
bool isAgentOwnPath(core::streamcore::StreamRepository const& repository, std::string const& path);

} // namespace arvolt
