#include <arvolt/streamcore/StreamType.h>

#include <Poco/Checksum.h>
#include <Poco/Format.h>
#include <Poco/Logger.h>

#include <limits>
#include <stdexcept>

namespace arvolt {
namespace core {
namespace streamcore {

using serialization::INode;
using serialization::NodeRef;
using serialization::Serializer;

namespace {

// Names whose types older peers hashed under fixed versions; their samples must still be accepted.
char const* const legacyTypeNames[] = {"ClientInfo",    "DataPoint",   "Command",
                                       "CommandResult", "ProxyParams", "ConnectionStatus"};

bool isLegacyName(std::string const& name)
{
    for (char const* legacy : legacyTypeNames) {
        if (name == legacy) {
            return true;
        }
    }
    return false;
}

constexpr std::size_t maxEntries = 0xFFFE; // the offset count must fit 16 bits, 0xFFFF means "none"

[[noreturn]] void refuseEntry(std::string const& name, BaseType type)
{
    throw std::invalid_argument(Poco::format(
        "Could not create entry with the given arguments: Key: '%s', base type: '%s'", name, ToString(type)));
}

} // namespace

StreamType::StreamType() : offsets{0}, hashKeys{"0000"}, parent(nullptr), version(utils::Version::Latest()) {}

StreamType::StreamType(utils::Version const& version, INamedObject const* parent)
    : parent(parent), version(version)
{
    if (parent == nullptr) {
        throw std::invalid_argument("StreamType must have a valid parent object.");
    }
    CreateOffsets();
    CalculateHashKeys();
}

StreamType::StreamType(Serializer<NodeRef> const& serializer, INode const& node, INamedObject const* parent)
    : parent(parent)
{
    using namespace serialization;
    version = serializer.Deserialize<utils::Version>(node["Version"], Mandatory(),
                                                     Throw(true, Poco::Logger::root()));
    CreateOffsets();
    for (NodeRef const& entryNode : node["Entries"].GetNodes()) {
        // An unreadable "Key" or "Type" leaves the entry empty, which Add refuses with its own text.
        SampleEntry const entry =
            serializer.Deserialize<SampleEntry>(entryNode, Optional(), StandardErrorHandler());
        Add(entry.name, entry.type, entry.initialSize);
    }
}

StreamType::StreamType(StreamType const& other)
    : INamedObject(other), ISerializable(other), entries(other.entries), offsets(other.offsets),
      parent(other.parent), version(other.version)
{
    CalculateHashKeys();
}

StreamType& StreamType::operator=(StreamType const& other)
{
    if (this != &other) {
        entries = other.entries;
        offsets = other.offsets;
        hashKeys = other.hashKeys;
        version = other.version;
        parent = other.parent;
    }
    return *this;
}

StreamType::~StreamType() = default;

std::string StreamType::GetName() const
{
    return parent != nullptr ? parent->GetName() : std::string();
}

std::string StreamType::GetFullName() const
{
    return parent != nullptr ? parent->GetFullName() : std::string();
}

void StreamType::Serialize(Serializer<NodeRef> const& serializer, INode& node) const
{
    using namespace serialization;
    serializer.Serialize(node.AddNode("Version", 2), version, Optional(), StandardErrorHandler());
    NodeRef entriesNode = node.AddNode("Entries", 17);
    for (SampleEntry const& entry : entries) {
        NodeRef entryNode = entriesNode.AddNode("Entry", 1);
        serializer.Serialize(entryNode.AddNode("Key", 2), entry.name, Optional(), StandardErrorHandler());
        serializer.Serialize(entryNode.AddNode("Type", 2), ToString(entry.type), Optional(),
                             StandardErrorHandler());
        // Without it a type written and read back would start every entry with one element.
        serializer.Serialize(entryNode.AddNode("InitialSize", 2), static_cast<unsigned>(entry.initialSize),
                             Optional(), StandardErrorHandler());
    }
}

utils::Version StreamType::GetVersion() const
{
    return version;
}

std::uint16_t StreamType::GetNumEntries() const
{
    return static_cast<std::uint16_t>(entries.size());
}

std::vector<std::string> StreamType::GetEntryNames() const
{
    std::vector<std::string> names;
    names.reserve(entries.size());
    for (SampleEntry const& entry : entries) {
        names.push_back(entry.name);
    }
    return names;
}

SampleEntry const& StreamType::getEntry(std::uint16_t index) const
{
    return entries.at(index);
}

SampleEntry StreamType::GetEntry(std::uint16_t index) const
{
    return entries.at(index);
}

bool StreamType::EntryExists(std::string const& name) const
{
    return tryEntryId(name) != invalidEntryId;
}

std::uint16_t StreamType::tryEntryId(std::string const& name) const
{
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].name == name) {
            return static_cast<std::uint16_t>(i);
        }
    }
    return invalidEntryId;
}

std::uint16_t StreamType::EntryId(std::string const& name) const
{
    std::uint16_t const id = tryEntryId(name);
    if (id == invalidEntryId) {
        throw EntryNotFoundException(name, GetName(), version.toString());
    }
    return id;
}

std::uint16_t StreamType::GetNumOffsets() const
{
    return static_cast<std::uint16_t>(entries.size() + 1);
}

std::vector<std::uint32_t> const& StreamType::GetMemOffsetLookup() const
{
    return offsets;
}

std::uint32_t StreamType::GetInitialMemSizeInBytes() const
{
    std::uint32_t total = 0;
    for (SampleEntry const& entry : entries) {
        total += entry.initialSize * SizeOf(entry.type);
    }
    return total;
}

std::string StreamType::GetHash() const
{
    return hashKeys.empty() ? std::string() : hashKeys.front();
}

bool StreamType::IsHashCompatible(std::string const& hash) const
{
    for (std::string const& key : hashKeys) {
        if (key == hash) {
            return true;
        }
    }
    return false;
}

bool StreamType::operator==(StreamType const& other) const
{
    if (this == &other) {
        return true;
    }
    if (GetHash() != other.GetHash() || entries.size() != other.entries.size()) {
        return false;
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].type != other.entries[i].type) {
            return false;
        }
    }
    return true;
}

bool StreamType::operator!=(StreamType const& other) const
{
    return !(*this == other);
}

StreamType& StreamType::Add(std::string const& name, BaseType type, unsigned initialSize)
{
    if (name.empty() || type == BaseType::None || EntryExists(name) || entries.size() >= maxEntries) {
        refuseEntry(name, type);
    }
    if (type == BaseType::String) {
        initialSize = 0;
    }
    std::uint32_t const last = offsets.empty() ? 0 : offsets.back();
    // A layout past 4 GiB cannot be expressed in the 32-bit offsets of a sample.
    std::uint64_t const end = std::uint64_t(last) + std::uint64_t(initialSize) * SizeOf(type);
    if (end > std::numeric_limits<std::uint32_t>::max()) {
        refuseEntry(name, type);
    }
    entries.push_back(SampleEntry{name, type, initialSize});
    try {
        if (offsets.empty()) {
            offsets.push_back(0);
        }
        offsets.push_back(static_cast<std::uint32_t>(end));
        CalculateHashKeys();
    } catch (...) {
        entries.pop_back();
        CreateOffsets();
        throw;
    }
    return *this;
}

void StreamType::Remove(std::uint16_t index)
{
    entries.erase(entries.begin() + index);
    CreateOffsets();
    CalculateHashKeys();
}

void StreamType::CreateOffsets()
{
    offsets.clear();
    offsets.reserve(entries.size() + 1);
    std::uint32_t sum = 0;
    for (SampleEntry const& entry : entries) {
        offsets.push_back(sum);
        sum += entry.initialSize * SizeOf(entry.type);
    }
    offsets.push_back(sum);
}

void StreamType::CalculateHashKeys()
{
    std::vector<std::string> keys;
    keys.push_back(ComputeHash(version));
    if (isLegacyName(GetName())) {
        for (utils::Version const& legacy :
             {utils::Version(1, 0, 0), utils::Version(1, 1, 0), utils::Version(0, 0, 1)}) {
            if (legacy != version) {
                keys.push_back(ComputeHash(legacy));
            }
        }
    }
    hashKeys.swap(keys);
}

std::string StreamType::ComputeHash(utils::Version const& hashVersion) const
{
    // Peers compute the same text: only the version and the entry names enter it; the element
    // type is not formatted into its piece.
    static std::string const versionPiece = "Version  ";
    static std::string const keyPiece = " Key  ";
    static std::string const typePiece = " TypeId [ERRFMT]";
    Poco::Checksum checksum(Poco::Checksum::TYPE_ADLER32);
    std::string const versionText = hashVersion.toString();
    checksum.update(versionPiece);
    checksum.update(versionText);
    for (SampleEntry const& entry : entries) {
        checksum.update(keyPiece);
        checksum.update(entry.name);
        checksum.update(typePiece);
    }
    std::uint32_t const value = checksum.checksum();
    std::string hash(4, '\0');
    for (int i = 0; i < 4; ++i) {
        hash[static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    return hash;
}

} // namespace streamcore
} // namespace core
} // namespace arvolt

namespace arvolt {
namespace core {
namespace serialization {

template <>
streamcore::SampleEntry
Serializer<NodeRef>::DeserializePrivate<streamcore::SampleEntry>(NodeRef node,
                                                                 SerializationResult& result) const
{
    streamcore::SampleEntry entry{std::string(), BaseType::None, 1};
    entry.name = Deserialize<std::string>(node["Key"], Mandatory(), Throw(true, Poco::Logger::root()));
    entry.initialSize =
        Deserialize<unsigned int>(node["InitialSize"], Mandatory(), StandardValueErrorHandler<unsigned>(1));
    std::string const typeText =
        Deserialize<std::string>(node["Type"], Mandatory(), Throw(true, Poco::Logger::root()));
    entry.type = arvolt::core::streamcore::GetTypeFromString(typeText);
    if (entry.type == BaseType::None) {
        result.status = SerializationResult::Invalid;
    }
    return entry;
}

} // namespace serialization
} // namespace core
} // namespace arvolt
