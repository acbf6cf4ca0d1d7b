#pragma once

#include <arvolt/serialization/ISerializable.h>
#include <arvolt/serialization/Serializer.h>
#include <arvolt/streamcore/INamedObject.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/utils/VersionedCollection.h>

#include <string>
#include <vector>

namespace arvolt {
namespace core {
namespace streamcore {

// Every version of one stream type name, ascending; it owns its types and names them.
class StreamTypeCollection : public utils::VersionedCollection<StreamType>,
                             public INamedObject,
                             public serialization::ISerializable
{
public:
    StreamTypeCollection(std::string const& name, INamedObject const* parent, char separator);
    // Copies of the types, each taking this collection as parent, filed by version.
    StreamTypeCollection(std::string const& name, INamedObject const* parent,
                         std::vector<StreamType> const& types, char separator);
    // Reads a collection node ("Name", "GroupSeparator", "Types").
    StreamTypeCollection(serialization::Serializer<serialization::NodeRef> const& serializer,
                         serialization::INode const& node, INamedObject const* parent);
    ~StreamTypeCollection() override;

    void Serialize(serialization::Serializer<serialization::NodeRef> const& serializer,
                   serialization::INode& node) const override;
    std::string GetName() const override;
    std::string GetFullName() const override;

    // Throws std::invalid_argument for a null parent.
    void SetParent(INamedObject const* parent);
    INamedObject const* GetParent() const;

    using utils::VersionedCollection<StreamType>::Add;
    // A new empty type of that version, filed by version; the caller adds its entries.
    StreamType* Add(utils::Version const& version);
    // A type read from a type node, filed by the version it read.
    StreamType* Add(serialization::Serializer<serialization::NodeRef> const& serializer,
                    serialization::INode const& typeNode);
    // A new empty type behind the highest version, delta above it.
    StreamType* PushNew(utils::Version const& delta);
    // A type read from a node, appended under the highest version plus the version it read.
    StreamType* PushNew(serialization::Serializer<serialization::NodeRef> const& serializer,
                        serialization::INode const& typeNode);

private:
    INamedObject const* parent;
    std::string name;
    char separator;
};

} // namespace streamcore
} // namespace core
} // namespace arvolt
