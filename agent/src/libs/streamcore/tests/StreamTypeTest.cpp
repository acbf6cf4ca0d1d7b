/*
 * Checks StreamType as a list of named entries under a version: the memory offsets it derives, the
 * hash it reports, the older hashes it accepts, the entries it refuses and its XML node form.
 * Expected hashes come from the local helpers, where hashText builds the text and adler32 sums it,
 * so a wrong library checksum cannot confirm itself. Each type that has a parent takes its
 * address, so the NamedParent is declared first and outlives the type. Error cases compare whole
 * message texts, which makes the wording part of what is tested.
 */
#include "TestTypes.h"
#include <arvolt/testsupport/ThrownText.h>

#include <arvolt/serialization/XmlArchive.h>
#include <arvolt/streamcore/StreamType.h>

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>

using arvolt::BaseType;
using arvolt::core::serialization::NodeRef;
using arvolt::core::serialization::SerializationException;
using arvolt::core::serialization::Serializer;
using arvolt::core::serialization::XmlArchive;
using arvolt::core::streamcore::EntryNotFoundException;
using arvolt::core::streamcore::StreamType;
using arvolt::utils::Version;
using streamcore_test::NamedParent;

namespace {

// Adler-32 as RFC 1950 defines it, written out here so the test does not trust the library's.
std::string adler32(std::string const& bytes)
{
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    // The loop variable is unsigned because plain char may be signed, and a byte above 127 would
    // then be added as a negative number.
    for (unsigned char c : bytes) {
        // Both sums stay below 65521 and so fit in 16 bits, which lets them share one 32-bit value
        // without overlapping. For the text "a" both end as 98, giving 0x00620062.
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    std::uint32_t const value = (b << 16) | a;
    std::string hash(4, '\0');
    for (int i = 0; i < 4; ++i) {
        // Stores the lowest byte first on any host, so "a" becomes the bytes 62 00 62 00 in hex.
        // Zero bytes are normal here, so the result must be handled by its length and not as a C
        // string.
        hash[static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
    }
    return hash;
}

// Builds the text a type is expected to hash and returns its checksum. For version 2.0.0 with
// entry cmd the text is "Version  2.0.0 Key  cmd TypeId [ERRFMT]". The double spaces count, and
// the part after TypeId is the same for each entry, so neither element type nor size can influence
// the result.
std::string hashText(std::string const& version, std::initializer_list<char const*> names)
{
    std::string text = "Version  " + version;
    for (char const* name : names) {
        // The std::string wrapper is needed because two char pointers cannot be joined with +.
        text += std::string(" Key  ") + name + " TypeId [ERRFMT]";
    }
    return adler32(text);
}

std::string invalidArgument(std::function<void()> const& call)
{
    return arvolt::testsupport::thrownText<std::invalid_argument>(call);
}

} // namespace

// The offset list has one element more than there are entries, and its last element is the total
// size. With no entries that leaves the single offset 0, and the hash covers the version text
// alone.
TEST(StreamType, EmptyTypeLayoutAndHash)
{
    NamedParent parent("Reading");
    StreamType const type(Version(2, 7, 1), &parent);
    EXPECT_EQ(type.GetMemOffsetLookup(), std::vector<std::uint32_t>{0});
    EXPECT_EQ(type.GetNumOffsets(), 1);
    EXPECT_EQ(type.GetInitialMemSizeInBytes(), 0u);
    EXPECT_EQ(type.GetHash(), adler32("Version  2.7.1"));
    EXPECT_EQ(type.GetName(), "Reading");
    EXPECT_THROW(StreamType(Version(1, 0, 0), nullptr), std::invalid_argument);
    EXPECT_EQ(invalidArgument([] { StreamType(Version(1, 0, 0), nullptr); }),
              "StreamType must have a valid parent object.");
}

TEST(StreamType, HashCoversVersionTextAndEntryNamesOnly)
{
    NamedParent first("First");
    NamedParent second("Second");
    StreamType a(Version(1, 0, 0), &first);
    a.Add("temperature", BaseType::Double, 1).Add("unit", BaseType::String, 0);
    EXPECT_EQ(a.GetHash(), hashText("1.0.0", {"temperature", "unit"}));

    // Sizes 3, 1 and 2 and a version with several digits show that the version is hashed as
    // printed text and the sizes are left out.
    StreamType b(Version(3, 12, 400), &second);
    b.Add("x", BaseType::Int32, 3).Add("y", BaseType::Int32, 1).Add("z", BaseType::Bool, 2);
    EXPECT_EQ(b.GetHash(), hashText("3.12.400", {"x", "y", "z"}));

    // Same version and names under another name: same hash.
    StreamType c(Version(1, 0, 0), &second);
    c.Add("temperature", BaseType::Double, 1).Add("unit", BaseType::String, 0);
    EXPECT_EQ(c.GetHash(), a.GetHash());
    EXPECT_TRUE(c == a);

    // Another element type keeps the hash but breaks equality; another order changes the hash.
    StreamType d(Version(1, 0, 0), &first);
    // The initial size changes along with the element type, from 1 to 7, and the hash still stays
    // the same. Code that needs the same layout must therefore compare types, not hashes.
    d.Add("temperature", BaseType::Float, 7).Add("unit", BaseType::String, 0);
    EXPECT_EQ(d.GetHash(), a.GetHash());
    EXPECT_FALSE(d == a);
    StreamType e(Version(1, 0, 0), &first);
    e.Add("unit", BaseType::String, 0).Add("temperature", BaseType::Double, 1);
    EXPECT_NE(e.GetHash(), a.GetHash());
}

// A type named "Command" also accepts the hashes of certain other versions with the same entry
// names, while GetHash still reports the one for its own version. The accepted versions are a
// fixed choice and not a range: 1.0.0 and 1.1.0 match, 1.2.0 does not.
TEST(StreamType, LegacyNamesCarryOlderKeys)
{
    NamedParent command("Command");
    StreamType two(Version(2, 0, 0), &command);
    two.Add("cmd", BaseType::String, 0);
    std::string const own = hashText("2.0.0", {"cmd"});
    EXPECT_EQ(two.GetHash(), own);
    for (char const* version : {"2.0.0", "1.0.0", "1.1.0", "0.0.1"}) {
        EXPECT_TRUE(two.IsHashCompatible(hashText(version, {"cmd"}))) << version;
    }
    EXPECT_FALSE(two.IsHashCompatible(hashText("1.2.0", {"cmd"})));

    StreamType older(Version(1, 1, 0), &command);
    older.Add("cmd", BaseType::String, 0);
    EXPECT_TRUE(older.IsHashCompatible(hashText("1.0.0", {"cmd"})));
    EXPECT_TRUE(older.IsHashCompatible(hashText("0.0.1", {"cmd"})));

    // The name is matched with its case: "command" gets no additional keys and accepts its own
    // hash only.
    NamedParent lower("command");
    StreamType plain(Version(2, 0, 0), &lower);
    plain.Add("cmd", BaseType::String, 0);
    EXPECT_FALSE(plain.IsHashCompatible(hashText("1.0.0", {"cmd"})));
    EXPECT_TRUE(plain.IsHashCompatible(own));

    // Whole-string comparison: a prefix or a longer text is no key.
    EXPECT_FALSE(plain.IsHashCompatible(own.substr(0, 3)));
    EXPECT_FALSE(plain.IsHashCompatible(own + "x"));
}

// The original has version 1.0.0, yet its copy accepts the hash for the later 1.1.0 as well as
// 0.0.1. Copying must carry these additional keys along with the entries.
TEST(StreamType, CopiesOfLegacyTypesKeepTheirKeyCount)
{
    NamedParent proxy("ProxyParams");
    StreamType original(Version(1, 0, 0), &proxy);
    original.Add("a", BaseType::Int8, 1);
    StreamType const copy(original);
    EXPECT_TRUE(copy.IsHashCompatible(hashText("1.1.0", {"a"})));
    EXPECT_TRUE(copy.IsHashCompatible(hashText("0.0.1", {"a"})));
    EXPECT_TRUE(copy == original);
}

TEST(StreamType, OffsetsFollowTheEntries)
{
    NamedParent parent("Reading");
    StreamType type(Version(1, 0, 0), &parent);
    // Three Int32 values take 12 bytes. A String takes none in this layout, so the requested size
    // 7 is stored as 0 and the offset stays at 12.
    type.Add("a", BaseType::Int32, 3).Add("b", BaseType::String, 7);
    EXPECT_EQ(type.GetMemOffsetLookup(), (std::vector<std::uint32_t>{0, 12, 12}));
    EXPECT_EQ(type.getEntry(1).initialSize, 0u);
    EXPECT_EQ(type.GetInitialMemSizeInBytes(), 12u);
    // Two doubles add 16 bytes and end at 28. They start at 12, which is no multiple of 8, so
    // entries are packed without padding for alignment.
    type.Add("c", BaseType::Double, 2);
    EXPECT_EQ(type.GetMemOffsetLookup(), (std::vector<std::uint32_t>{0, 12, 12, 28}));
    // Removing an entry moves the later ones down: b goes from id 1 to 0, and c now spans 0 to 16.
    // Ids and offsets read before a Remove must be looked up again.
    type.Remove(0);
    EXPECT_EQ(type.EntryId("b"), 0);
    EXPECT_EQ(type.GetMemOffsetLookup(), (std::vector<std::uint32_t>{0, 0, 16}));
    EXPECT_EQ(type.GetHash(), hashText("1.0.0", {"b", "c"}));
    EXPECT_EQ(type.GetEntryNames(), (std::vector<std::string>{"b", "c"}));
    EXPECT_THROW(type.getEntry(2), std::out_of_range);
    EXPECT_THROW(type.GetEntry(2), std::out_of_range);
}

// A refused Add must leave the count, hash and offsets as they were. The hash is saved up front
// for that comparison.
TEST(StreamType, RefusedEntriesChangeNothing)
{
    NamedParent parent("Reading");
    StreamType type(Version(1, 0, 0), &parent);
    type.Add("a", BaseType::Int32, 1);
    std::string const hash = type.GetHash();
    // The name alone decides what is a duplicate; a different base type does not make the entry
    // acceptable.
    EXPECT_EQ(invalidArgument([&] { type.Add("a", BaseType::Double, 1); }),
              "Could not create entry with the given arguments: Key: 'a', base type: 'Double'");
    EXPECT_EQ(invalidArgument([&] { type.Add("", BaseType::Int8, 1); }),
              "Could not create entry with the given arguments: Key: '', base type: 'Int8'");
    EXPECT_EQ(invalidArgument([&] { type.Add("b", BaseType::None, 1); }),
              "Could not create entry with the given arguments: Key: 'b', base type: ''");
    // 0x40000000 doubles need 2^33 bytes, which wraps to 0 in a 32-bit offset. The entry has to be
    // refused before such an offset is stored.
    EXPECT_THROW(type.Add("huge", BaseType::Double, 0x40000000u), std::invalid_argument);
    EXPECT_EQ(type.GetNumEntries(), 1);
    EXPECT_EQ(type.GetHash(), hash);
    EXPECT_EQ(type.GetMemOffsetLookup(), (std::vector<std::uint32_t>{0, 4}));
}

TEST(StreamType, EntryLookups)
{
    NamedParent parent("Reading");
    StreamType type(Version(1, 2, 3), &parent);
    // One name is the prefix of the other, so a lookup that compared just the beginning could
    // return the wrong id.
    type.Add("a", BaseType::Int32, 1).Add("ab", BaseType::Int32, 1);
    EXPECT_EQ(type.tryEntryId("ab"), 1);
    EXPECT_EQ(type.tryEntryId("A"), StreamType::invalidEntryId);
    EXPECT_TRUE(type.EntryExists("a"));
    // tryEntryId answers a missing name with invalidEntryId, while EntryId throws. The catch block
    // is written out because the message, with the type's name and version, is checked too.
    try {
        type.EntryId("zz");
        FAIL() << "no exception";
    } catch (EntryNotFoundException const& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Entry with name 'zz' does not exist in stream type 'Reading' with version '1.2.3'.");
    }
}

TEST(StreamType, DefaultTypeIsApartFromCollections)
{
    StreamType type;
    // Before the first entry the hash is four '0' characters, not a checksum. The first Add
    // replaces it with a computed one whose version text is 0.0.0.
    EXPECT_EQ(type.GetHash(), "0000");
    EXPECT_EQ(type.GetName(), "");
    EXPECT_EQ(type.GetFullName(), "");
    EXPECT_EQ(type.GetVersion(), Version::Latest());
    type.Add("a", BaseType::Int8, 1);
    EXPECT_EQ(type.GetHash(), hashText("0.0.0", {"a"}));
}

TEST(StreamType, NodeFormRoundTripKeepsInitialSizes)
{
    NamedParent parent("Reading", "Group.Reading");
    StreamType type(Version(1, 4, 0), &parent);
    // The entries cover a size above one, a String, and a fixed-size type with size 0. That last
    // one matters because 0 must be written out and not mistaken for a missing value, which reads
    // as 1.
    type.Add("a", BaseType::Int32, 3).Add("b", BaseType::String, 0).Add("c", BaseType::Bool, 0);
    Serializer<NodeRef> const serializer;
    XmlArchive archive("Type");
    NodeRef root = archive.GetRoot();
    type.Serialize(serializer, root);
    EXPECT_EQ(root["Entries"].GetNodes()[0]["InitialSize"].GetValue(), "3");

    // Going through text and a second archive proves that the saved XML alone, together with the
    // parent, is enough to rebuild the type.
    std::ostringstream out;
    archive.Save(out);
    std::istringstream in(out.str());
    XmlArchive const reread(in);
    StreamType const back(serializer, reread.GetRoot(), &parent);
    EXPECT_TRUE(back == type);
    EXPECT_EQ(back.GetVersion(), Version(1, 4, 0));
    EXPECT_EQ(back.GetMemOffsetLookup(), type.GetMemOffsetLookup());
    EXPECT_EQ(back.getEntry(2).initialSize, 0u);
    EXPECT_EQ(back.GetFullName(), "Group.Reading");
}

TEST(StreamType, NodeFormReadingCases)
{
    NamedParent parent("Reading");
    Serializer<NodeRef> const serializer;
    // The archive is local to the lambda and gone when the type is returned, so the type must not
    // keep references into it.
    auto read = [&](std::string const& xml) {
        std::istringstream in(xml);
        XmlArchive archive(in);
        return StreamType(serializer, archive.GetRoot(), &parent);
    };
    // No InitialSize: one element; any child name of Entries; the type name in capitals.
    StreamType const lenient =
        read("<T><Version>1.0.0</Version><Entries>"
             "<Entry Key='a' Type='INT32'/><Other><Key>b</Key><Type>bytearray</Type></Other>"
             "</Entries></T>");
    // Key and Type are read from attributes in one entry and from child elements in the other.
    // Type names ignore case, and "bytearray" is another spelling of String.
    EXPECT_EQ(lenient.GetNumEntries(), 2);
    EXPECT_EQ(lenient.GetType(0), BaseType::Int32);
    EXPECT_EQ(lenient.getEntry(0).initialSize, 1u);
    EXPECT_EQ(lenient.GetType(1), BaseType::String);

    // An unknown type name is not reported by its text; it ends in the same refusal as
    // BaseType::None, with a blank type in the message.
    EXPECT_EQ(invalidArgument(
                  [&] { read("<T Version='1.0.0'><Entries><Entry Key='a' Type='Complex'/></Entries></T>"); }),
              "Could not create entry with the given arguments: Key: 'a', base type: ''");
    // Without a Key the message leaves the type blank too, although Type='Int8' is present.
    EXPECT_EQ(
        invalidArgument([&] { read("<T Version='1.0.0'><Entries><Entry Type='Int8'/></Entries></T>"); }),
        "Could not create entry with the given arguments: Key: '', base type: ''");
    EXPECT_EQ(invalidArgument([&] {
                  read("<T Version='1.0.0'><Entries><Entry Key='a' Type='Int8'/><Entry Key='a' "
                       "Type='Bool'/></Entries></T>");
              }),
              "Could not create entry with the given arguments: Key: 'a', base type: 'Bool'");
    // A missing Version is a fault of the document and not of an entry, hence the other exception
    // type. The position in its message starts at the root element's name, here T.
    try {
        read("<T><Entries/></T>");
        FAIL() << "no exception";
    } catch (SerializationException const& e) {
        EXPECT_EQ(std::string(e.what()), "Value at position 'T/Version' broke rule 'Is mandatory'.");
    }
    // Without entries the type has no keys at all.
    StreamType const empty = read("<T Version='2.0.0'/>");
    // This differs from a type built in code without entries, which does hash its version text.
    EXPECT_EQ(empty.GetHash(), "");
    EXPECT_FALSE(empty.IsHashCompatible(""));
}
