/*
 * Checks how a collection keeps several versions of one stream type under a common name, in memory
 * and as XML. Versions and type objects sit in two parallel lists in ascending order, and lookup,
 * insertion and reading all rely on that pairing. Names flow downwards: a type takes its name from
 * the collection, and the full name puts the parent's in front. The XML tests build a collection
 * from text, write it back to a node tree and read it again to compare the contents.
 */
#include "TestTypes.h"

#include <arvolt/serialization/XmlArchive.h>
#include <arvolt/streamcore/StreamTypeCollection.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>

using arvolt::BaseType;
using arvolt::core::serialization::NodeRef;
using arvolt::core::serialization::SerializationException;
using arvolt::core::serialization::Serializer;
using arvolt::core::serialization::XmlArchive;
using arvolt::core::streamcore::StreamType;
using arvolt::core::streamcore::StreamTypeCollection;
using arvolt::utils::Version;
using arvolt::utils::VersionedObjectAlreadyExistsException;
using arvolt::utils::VersionedObjectNotFoundException;
using arvolt::utils::WrongVersionException;
using streamcore_test::NamedParent;

namespace {

// Parses the text and builds a collection without a parent. The stream and the archive end with
// this call, so the collection returned must not depend on the node tree it was read from.
StreamTypeCollection readCollection(std::string const& xml)
{
    std::istringstream in(xml);
    XmlArchive archive(in);
    return StreamTypeCollection(Serializer<NodeRef>(), archive.GetRoot(), nullptr);
}

} // namespace

TEST(StreamTypeCollection, VersionsStayAscending)
{
    NamedParent group("BrokerLink");
    StreamTypeCollection collection("ProxyParams", &group, '.');
    StreamType* first = collection.Add(Version(1, 0, 0));
    StreamType* second = collection.Add(Version(2, 0, 0));
    // Added last but sorted between the other two. The type goes to the same index as its version,
    // and the pointers returned earlier remain valid after the insertion.
    StreamType* middle = collection.Add(Version(1, 5, 0));
    ASSERT_EQ(collection.versions.size(), 3u);
    EXPECT_EQ(collection.versions[1], Version(1, 5, 0));
    EXPECT_EQ(collection.objects[0], first);
    EXPECT_EQ(collection.objects[1], middle);
    // Latest means the highest version, not the one added last.
    EXPECT_EQ(collection.Get(Version::Latest()), second);
    EXPECT_EQ(collection.Get(Version(1, 5, 0))->GetVersion(), Version(1, 5, 0));
    EXPECT_EQ(first->GetName(), "ProxyParams");
    EXPECT_EQ(first->GetFullName(), "BrokerLink.ProxyParams");
    EXPECT_EQ(collection.GetFullName(), "BrokerLink.ProxyParams");
}

TEST(StreamTypeCollection, FailuresNameTheCollectionKind)
{
    NamedParent group("G");
    StreamTypeCollection collection("T", &group, '.');
    try {
        // Latest has no match in an empty collection and is printed as 0.0.0 in the message.
        collection.Get(Version::Latest());
        FAIL() << "no exception";
    } catch (VersionedObjectNotFoundException const& e) {
        // An empty collection is a missing version like any other: the text names the kind, not "T".
        EXPECT_EQ(std::string(e.what()),
                  "Version 0.0.0 does not exist in the collection StreamTypeCollection");
        EXPECT_EQ(e.version(), Version::Latest());
    }
    // 0.0.0 is how Latest is printed, and it is refused as the version of a stored type.
    EXPECT_THROW(collection.Add(Version(0, 0, 0)), WrongVersionException);
    collection.Add(Version(1, 0, 0));
    try {
        collection.Add(Version(1, 0, 0));
        FAIL() << "no exception";
    } catch (VersionedObjectAlreadyExistsException const& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Version 1.0.0 already exist in the collection StreamTypeCollection");
    }
    // The refused duplicate left the collection as it was.
    EXPECT_EQ(collection.versions.size(), 1u);
    try {
        // A specific version must match exactly; 3.0.0 does not fall back to the stored 1.0.0.
        collection.Get(Version(3, 0, 0));
        FAIL() << "no exception";
    } catch (VersionedObjectNotFoundException const& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Version 3.0.0 does not exist in the collection StreamTypeCollection");
        EXPECT_EQ(e.version(), Version(3, 0, 0));
    }
    // A parent cannot be replaced by null, although the constructor accepts null. The failed call
    // keeps the old parent.
    EXPECT_THROW(collection.SetParent(nullptr), std::invalid_argument);
    EXPECT_EQ(collection.GetParent(), &group);
}

TEST(StreamTypeCollection, PushNewStepsFromTheHighestVersion)
{
    StreamTypeCollection collection("Any", nullptr, '.');
    collection.PushNew(Version(1, 0, 0));
    // Unlike Add, PushNew accepts a version that is taken and moves on to the next major number:
    // with 1.0.0 present, this call stores 2.0.0.
    collection.PushNew(Version(1, 0, 0));
    EXPECT_EQ(collection.versions[0], Version(1, 0, 0));
    EXPECT_EQ(collection.versions[1], Version(2, 0, 0));
    EXPECT_EQ(collection.objects[1]->GetVersion(), Version(2, 0, 0));
    // Stepping does not rescue 0.0.0; it is refused and nothing is added.
    EXPECT_THROW(collection.PushNew(Version(0, 0, 0)), WrongVersionException);
    EXPECT_EQ(collection.versions.size(), 2u);
    EXPECT_EQ(collection.GetFullName(), "Any");
    NamedParent root("", "");
    collection.SetParent(&root);
    // This parent contributes nothing to the full name, and no separator is put in front of it
    // either.
    EXPECT_EQ(collection.GetFullName(), "Any");
}

TEST(StreamTypeCollection, CopiesOfTypesAreRenamedAndRehashed)
{
    NamedParent other("Other");
    StreamType newer(Version(2, 0, 0), &other);
    newer.Add("x", BaseType::Int32, 2);
    StreamType older(Version(1, 0, 0), &other);
    older.Add("x", BaseType::Int32, 2);
    NamedParent group("G");
    // Passed newest first to show that the constructor sorts. The two types have the same entry
    // and differ in version.
    StreamTypeCollection const collection("Command", &group, {newer, older}, '.');
    ASSERT_EQ(collection.versions.size(), 2u);
    EXPECT_EQ(collection.versions[0], Version(1, 0, 0));
    StreamType const* copy = collection.Get(Version(2, 0, 0));
    // The collection holds its own copy, so renaming it leaves the source type alone.
    EXPECT_NE(copy, &newer);
    EXPECT_EQ(copy->GetName(), "Command");
    EXPECT_EQ(copy->GetFullName(), "G.Command");
    // Equality looks past the parent: the copy sits under G and the source under Other, yet they
    // compare equal.
    EXPECT_TRUE(*copy == newer);
    EXPECT_EQ(copy->GetMemOffsetLookup(), newer.GetMemOffsetLookup());
    // Under the legacy name the copy accepts the older keys as well.
    EXPECT_TRUE(copy->IsHashCompatible(older.GetHash()));
}

TEST(StreamTypeCollection, NodeFormRoundTrip)
{
    // Mixes the accepted forms: the version as an attribute or as a child element, a type under an
    // element of another name, and the newer version first.
    StreamTypeCollection const collection = readCollection(
        "<TypeCollection><Name>Reading</Name><Types>"
        "<Type Version='2.0.0'><Entries><Entry Key='a' Type='Int32' InitialSize='4'/></Entries></Type>"
        "<Other><Version>1.0.0</Version><Entries><Entry Key='b' Type='String'/></Entries></Other>"
        "</Types></TypeCollection>");
    EXPECT_EQ(collection.GetName(), "Reading");
    ASSERT_EQ(collection.versions.size(), 2u);
    EXPECT_EQ(collection.versions[0], Version(1, 0, 0));
    EXPECT_EQ(collection.objects[1]->GetVersion(), Version(2, 0, 0));
    // The type elements carry no name of their own; the collection hands its name down.
    EXPECT_EQ(collection.objects[0]->GetName(), "Reading");

    Serializer<NodeRef> const serializer;
    XmlArchive archive("TypeCollection");
    NodeRef root = archive.GetRoot();
    collection.Serialize(serializer, root);
    EXPECT_EQ(root.GetNodes().size(), 2u); // Name and Types only
    EXPECT_EQ(root["Name"].GetFlags(), 10u);
    // Goes through text rather than comparing node trees, so the second read sees just what was
    // saved.
    std::ostringstream out;
    archive.Save(out);
    StreamTypeCollection const back = readCollection(out.str());
    // An assertion, because the loop below indexes both collections with the size of one.
    ASSERT_EQ(back.versions, collection.versions);
    for (std::size_t i = 0; i < back.objects.size(); ++i) {
        // The lists hold pointers, so the types are dereferenced to compare contents instead of
        // addresses.
        EXPECT_TRUE(*back.objects[i] == *collection.objects[i]);
        EXPECT_EQ(back.objects[i]->GetMemOffsetLookup(), collection.objects[i]->GetMemOffsetLookup());
    }
}

TEST(StreamTypeCollection, NodeReadingFailures)
{
    // A collection must have a name, as an attribute or an element.
    EXPECT_THROW(readCollection("<C><Types/></C>"), SerializationException);
    EXPECT_THROW(
        readCollection("<C Name='T'><Types><Type Version='1.0.0'/><Type Version='1.0.0'/></Types></C>"),
        VersionedObjectAlreadyExistsException);
    EXPECT_THROW(readCollection("<C Name='T'><Types><Type Version='0.0.0'/></Types></C>"),
                 WrongVersionException);
    // A type without a version is an error; no default is filled in.
    EXPECT_THROW(readCollection("<C Name='T'><Types><Type/></Types></C>"), SerializationException);
    // Leaving out the list of types is allowed and gives an empty collection.
    StreamTypeCollection const noTypes = readCollection("<C Name='T' GroupSeparator='/'/>");
    EXPECT_TRUE(noTypes.versions.empty());

    // An uncommon separator survives writing and reading again.
    Serializer<NodeRef> const serializer;
    XmlArchive archive("TypeCollection");
    NodeRef root = archive.GetRoot();
    noTypes.Serialize(serializer, root);
    std::ostringstream out;
    archive.Save(out);
    NamedParent group("G");
    std::istringstream in(out.str());
    XmlArchive const reread(in);
    // The parent is not part of the XML and is supplied on reading. The separator does come from
    // the XML, which gives G/T instead of G.T.
    EXPECT_EQ(StreamTypeCollection(serializer, reread.GetRoot(), &group).GetFullName(), "G/T");
}
