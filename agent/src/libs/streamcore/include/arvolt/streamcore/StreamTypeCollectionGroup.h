#pragma once

#include <arvolt/serialization/ISerializable.h>
#include <arvolt/serialization/Serializer.h>
#include <arvolt/streamcore/GenericGroup.h>
#include <arvolt/streamcore/StreamTypeCollection.h>

#include <string>

namespace arvolt {
namespace core {
namespace streamcore {

// A named group of type collections and sub-groups in the stream type repository.
class StreamTypeCollectionGroup : public GenericGroup<StreamTypeCollection, StreamTypeCollectionGroup>,
                                  public serialization::ISerializable
{
public:
    StreamTypeCollectionGroup(std::string const& name, INamedObject const* parent, char separator);
    // Reads a group element: "Name" (mandatory), "GroupSeparator" ("." when missing), then Fill.
    StreamTypeCollectionGroup(serialization::Serializer<serialization::NodeRef> const& serializer,
                              serialization::INode const& node, INamedObject const* parent);
    ~StreamTypeCollectionGroup() override;

    StreamTypeCollection* GetPtr(std::string const& name) const;
    StreamTypeCollection& Get(std::string const& name) const; // ItemNotFoundException
    // The collection of that name, made empty when missing.
    StreamTypeCollection* Add(std::string const& name);
    // A collection read from a collection element, stored under its name unless that is taken.
    StreamTypeCollection* Add(serialization::Serializer<serialization::NodeRef> const& serializer,
                              serialization::INode const& node);

    // Merges a group element: sub-groups of one name merge; a collection whose name is taken is
    // dropped, so configuration cannot replace a built-in or a service's type.
    void Fill(serialization::Serializer<serialization::NodeRef> const& serializer,
              serialization::INode const& node);
    void Serialize(serialization::Serializer<serialization::NodeRef> const& serializer,
                   serialization::INode& node) const override;

    // Removes that version from every collection below this group, and every collection left
    // without versions; groups stay.
    void RemoveAllTypesOfVersion(utils::Version const& version);

private:
    void RemoveAllTypesOfVersionPrivate(utils::Version const& version);
};

} // namespace streamcore
} // namespace core
} // namespace arvolt
