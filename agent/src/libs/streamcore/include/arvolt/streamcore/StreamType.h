#pragma once

#include <arvolt/serialization/ISerializable.h>
#include <arvolt/serialization/Serializer.h>
#include <arvolt/streamcore/BaseType.h>
#include <arvolt/streamcore/EntryNotFoundException.h>
#include <arvolt/streamcore/INamedObject.h>
#include <arvolt/streamcore/SampleEntry.h>
#include <arvolt/utils/Version.h>

#include <cstdint>
#include <string>
#include <vector>

namespace arvolt {
namespace core {
namespace streamcore {

// One version of one stream type: named entries with element types and initial counts, the byte
// layout a new sample starts with, and the 4-byte type hash peers compare.
class StreamType : public INamedObject, public serialization::ISerializable
{
public:
    static constexpr std::uint16_t invalidEntryId = 0xFFFF;

    // No entries, no parent, version Latest(), the single key "0000".
    StreamType();
    // Throws std::invalid_argument when parent is null.
    StreamType(utils::Version const& version, INamedObject const* parent);
    // Reads a type node ("Version", "Entries"); the parent is not checked.
    StreamType(serialization::Serializer<serialization::NodeRef> const& serializer,
               serialization::INode const& node, INamedObject const* parent);
    StreamType(StreamType const& other);
    StreamType& operator=(StreamType const& other);
    ~StreamType() override;

    std::string GetName() const override;
    std::string GetFullName() const override;
    void Serialize(serialization::Serializer<serialization::NodeRef> const& serializer,
                   serialization::INode& node) const override;

    utils::Version GetVersion() const;
    std::uint16_t GetNumEntries() const;
    std::vector<std::string> GetEntryNames() const;
    SampleEntry const& getEntry(std::uint16_t index) const;                     // std::out_of_range
    SampleEntry GetEntry(std::uint16_t index) const;                            // std::out_of_range
    BaseType GetType(std::uint16_t index) const { return entries[index].type; } // unchecked
    bool EntryExists(std::string const& name) const;
    std::uint16_t tryEntryId(std::string const& name) const;
    std::uint16_t EntryId(std::string const& name) const; // EntryNotFoundException
    std::uint16_t GetNumOffsets() const;
    std::uint32_t GetMemoryOffset(std::uint16_t index) const { return offsets[index]; } // unchecked
    std::vector<std::uint32_t> const& GetMemOffsetLookup() const;
    std::uint32_t GetInitialMemSizeInBytes() const;
    std::string GetHash() const;
    bool IsHashCompatible(std::string const& hash) const;
    bool operator==(StreamType const& other) const;
    bool operator!=(StreamType const& other) const;

    // Appends an entry; throws std::invalid_argument for an empty or repeated name or None.
    StreamType& Add(std::string const& name, BaseType type, unsigned initialSize);
    void Remove(std::uint16_t index);
    void CreateOffsets();
    void CalculateHashKeys();

private:
    // The Adler-32 type hash for one version of these entries, least significant byte first.
    std::string ComputeHash(utils::Version const& version) const;

    std::vector<SampleEntry> entries;
    std::vector<std::uint32_t> offsets;
    std::vector<std::string> hashKeys;
    INamedObject const* parent;
    utils::Version version;
};

} // namespace streamcore
} // namespace core
} // namespace arvolt
