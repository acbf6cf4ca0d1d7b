/*
 * Checks how a stream is built from an XML node and written back to one. The fixture registers one
 * stream type in two versions; read() wraps attributes and child elements into a <Stream> node and
 * hands it to the HistoryStream constructor together with those types. The tests then look at the
 * type chosen, the capacity, the samples kept and the exception thrown. The last tests go the
 * other way, through Serialize, and one of them reads the saved text back for comparison.
 */
#include <arvolt/serialization/SerializationException.h>
#include <arvolt/serialization/XmlArchive.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/RepositoryExceptions.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamExceptions.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>
#include <arvolt/utils/VersionedObjectExceptions.h>

#include <Poco/Logger.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using arvolt::BaseType;
using arvolt::HistoryStream;
using arvolt::IStream;
using arvolt::utils::Version;
using namespace arvolt::core::serialization;
using namespace arvolt::core::streamcore;

namespace {

class StreamNodeFormTest : public testing::Test
{
protected:
    // The order of the Add calls fixes the entry indexes used below: "value" is entry 0 in both
    // versions and "unit" is entry 1 of version 2.0.0 only.
    StreamNodeFormTest()
    {
        StreamTypeCollection* collection = types.Add("Sensors.Temperature");
        older = collection->Add(Version(1, 0, 0));
        older->Add("value", BaseType::Int32, 1);
        newer = collection->Add(Version(2, 0, 0));
        newer->Add("value", BaseType::Int32, 1).Add("unit", BaseType::String, 0);
    }

    // A value v also sets the time stamp, so 3 becomes a sample with TimeStamp 1003 and Value 3.
    // Key, value and time stamp are written as child elements here, not as attributes.
    static std::string samples(std::vector<int> values)
    {
        std::string xml = "<Samples>";
        for (int v : values)
            xml += "<Sample><TimeStamp>" + std::to_string(1000 + v) +
                   "</TimeStamp><Entries><Entry><Key>value</Key><Value>" + std::to_string(v) +
                   "</Value></Entry></Entries></Sample>";
        return xml + "</Samples>";
    }

    HistoryStream read(std::string const& attributes, std::string const& children = "")
    {
        std::istringstream in("<Stream " + attributes + ">" + children + "</Stream>");
        XmlArchive archive(in);
        return HistoryStream(serializer, archive.GetRoot(), types);
    }

    // The values come out in the order of getAll(), oldest first, so a test can check order and
    // content with one vector.
    static std::vector<int> valuesOf(HistoryStream const& stream)
    {
        std::vector<int> values;
        for (auto const& s : stream.getAll())
            values.push_back(s.GetInt32(0, 0));
        return values;
    }

    StreamTypeRepository types{Poco::Logger::get("StreamNodeFormTest"), '.'};
    // Both point at the objects the collection created, which lets the tests compare streamType()
    // by address and so tell the two versions apart.
    StreamType* older = nullptr;
    StreamType* newer = nullptr;
    Serializer<NodeRef> const serializer{};
};

TEST_F(StreamNodeFormTest, ConfiguredSamplesFillTheRingInDocumentOrder)
{
    // Five samples go into a capacity of three: 1 and 2 are pushed out, and 3, 4, 5 remain with
    // the oldest in front.
    HistoryStream stream =
        read(R"(Type="Sensors.Temperature" TypeVersion="1.0.0" MaxSize="3")", samples({1, 2, 3, 4, 5}));
    EXPECT_EQ(stream.streamType(), older);
    EXPECT_EQ(stream.maxSize(), 3u);
    EXPECT_EQ(valuesOf(stream), (std::vector<int>{3, 4, 5}));
}

TEST_F(StreamNodeFormTest, AMissingZeroOrUnreadableCapacityMeansOne)
{
    // A capacity that is absent, zero or no number raises no error. With room for one sample, 2
    // replaces 1.
    for (std::string size : {"", R"(MaxSize="0")", R"(MaxSize="many")"}) {
        HistoryStream stream = read(R"(Type="Sensors.Temperature" )" + size, samples({1, 2}));
        EXPECT_EQ(stream.maxSize(), 1u) << size;
        EXPECT_EQ(valuesOf(stream), (std::vector<int>{2})) << size;
    }
}

TEST_F(StreamNodeFormTest, WithoutAVersionTheStreamGetsTheLatestType)
{
    EXPECT_EQ(read(R"(Type="Sensors.Temperature" MaxSize="2")").streamType(), newer);
}

// An unknown version, an absent Type and an unknown type keep their own exception types, unlike a
// broken sample, which arrives as StreamCreateException.
TEST_F(StreamNodeFormTest, LookupFailuresReachTheCallerUnwrapped)
{
    EXPECT_THROW(read(R"(Type="Sensors.Temperature" TypeVersion="3.0.0")"),
                 arvolt::utils::VersionedObjectNotFoundException);
    EXPECT_THROW(read(R"(MaxSize="2")"), SerializationException);
    EXPECT_THROW(read(R"(Type="Sensors.Pressure")"), ItemNotFoundException);
}

TEST_F(StreamNodeFormTest, ABrokenConfiguredSampleFailsTheCreation)
{
    // The type and version are valid here, so the text in place of the Int32 value is what makes
    // the creation fail.
    std::string broken = "<Samples><Sample><TimeStamp>1</TimeStamp><Entries><Entry><Key>value</Key>"
                         "<Value>not a number</Value></Entry></Entries></Sample></Samples>";
    try {
        read(R"(Type="Sensors.Temperature" TypeVersion="1.0.0")", broken);
        FAIL() << "no exception";
    } catch (StreamCreateException const& e) {
        // rfind with start position 0 can only match at the beginning, so a result of 0 means the
        // message starts with this prefix. The reason after it is left open.
        EXPECT_EQ(std::string(e.what()).rfind("Could not create stream. Reason: ", 0), 0u) << e.what();
    }
}

TEST_F(StreamNodeFormTest, WrittenFormReadsBackToTheSameStream)
{
    HistoryStream stream(newer, 4);
    XmlArchive empty("Stream");
    NodeRef emptyRoot = empty.GetRoot();
    stream.Serialize(serializer, emptyRoot);
    EXPECT_EQ(emptyRoot["Class"].GetValue(), "HistoryStream");
    EXPECT_EQ(emptyRoot["Type"].GetValue(), "Sensors.Temperature");
    EXPECT_EQ(emptyRoot["TypeVersion"].GetValue(), "2.0.0");
    EXPECT_EQ(emptyRoot["MaxSize"].GetValue(), "4");
    // A stream without samples leaves the Samples node out instead of writing an empty one.
    EXPECT_FALSE(emptyRoot["Samples"].Exists());

    // Five samples for a capacity of four: 7 drops out, and 8 to 11 are what gets written and read
    // back.
    for (int v : {7, 8, 9, 10, 11}) {
        Sample s(newer, Poco::Timestamp(v));
        s.Set(0, 0, v);
        s.Set(1, std::string("C"));
        stream.pushNew(s, arvolt::CallerId());
    }
    XmlArchive archive("Stream");
    NodeRef root = archive.GetRoot();
    stream.Serialize(serializer, root);
    // Going through text makes the second stream depend on the saved XML alone, not on nodes still
    // in memory.
    std::ostringstream out;
    archive.Save(out);
    std::istringstream in(out.str());
    XmlArchive reread(in);
    HistoryStream back(serializer, reread.GetRoot(), types);

    EXPECT_EQ(back.streamType(), newer);
    EXPECT_EQ(back.maxSize(), 4u);
    auto original = stream.getAll();
    auto copy = back.getAll();
    // The size has to be settled first: the loop runs over the copy, so an empty copy would pass
    // it without one comparison.
    ASSERT_EQ(copy.size(), 4u);
    for (std::size_t i = 0; i < copy.size(); ++i)
        EXPECT_TRUE(copy[i] == original[i]) << i;
}

TEST_F(StreamNodeFormTest, APlainStreamWritesNoCapacity)
{
    // A plain IStream has no capacity to write and names its class "GenericStream", the same word
    // that selects a plain stream when a section is read.
    IStream stream(older);
    XmlArchive archive("Stream");
    NodeRef root = archive.GetRoot();
    stream.Serialize(serializer, root);
    EXPECT_EQ(root["Class"].GetValue(), "GenericStream");
    EXPECT_EQ(root["TypeVersion"].GetValue(), "1.0.0");
    EXPECT_FALSE(root["MaxSize"].Exists());
}

} // namespace
