/*
 * Runs samples through the output steps into strings and feeds those strings to the input steps,
 * which push what they decode into a stream that records it. The fixture plays two agents whose
 * types are separate objects with equal declarations, so a sample that arrives shows that the type
 * hash and the payload carry enough on their own. A full payload is header, change byte, then
 * body; the input steps read one shared stream in that same order, and each starts where the last
 * one stopped. Refused input must leave the recording stream empty. The closing JsonDecode tests
 * work without the fixture and hold the JSON decoder against a reference built from Poco's parser
 * and fromJSON.
 */
#include "TestTypes.h"

#include <arvolt/streamcore/AvNetworkHeaderDeserialization.h>
#include <arvolt/streamcore/AvNetworkHeaderSerialization.h>
#include <arvolt/streamcore/ChangeTypeSerialization.h>
#include <arvolt/streamcore/IStream.h>
#include <arvolt/streamcore/PushNewJsonDeserialization.h>
#include <arvolt/streamcore/PushNewSampleDeserialization.h>
#include <arvolt/streamcore/PushNewSampleRawDeserialization.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/SampleJSONSerialization.h>
#include <arvolt/streamcore/SampleRawSerialization.h>
#include <arvolt/streamcore/SampleSerialization.h>
#include <arvolt/streamcore/StreamType.h>

#include <Poco/Exception.h>
#include <Poco/JSON/Parser.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using arvolt::AvNetworkHeaderDeserialization;
using arvolt::AvNetworkHeaderSerialization;
using arvolt::BaseType;
using arvolt::CallerId;
using arvolt::ChangeTypeSerialization;
using arvolt::IStream;
using arvolt::ITransform;
using arvolt::PushNewJsonDeserialization;
using arvolt::PushNewSampleDeserialization;
using arvolt::PushNewSampleRawDeserialization;
using arvolt::SampleDeserializationData;
using arvolt::SampleJSONSerialization;
using arvolt::SampleRawSerialization;
using arvolt::SampleSerialization;
using arvolt::SampleSerializationData;
using arvolt::TransformResult;
using arvolt::core::streamcore::Sample;
using arvolt::core::streamcore::StreamChangeType;
using arvolt::core::streamcore::StreamType;
using arvolt::core::streamcore::SubscriptionArgs;
using arvolt::utils::Version;
using streamcore_test::NamedParent;

namespace {

// The two identities must differ: runOut writes senderId into the header and runIn passes
// receiverId as the own identity, so equal values would turn every header check into OwnMessage.
Poco::UUID const senderId("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
Poco::UUID const receiverId("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9");

// A target stream that keeps what reaches it, so a test can tell a push from none.
class RecordingStream : public IStream
{
public:
    using IStream::IStream;
    // Records first and then passes the sample on, so the stream still does its normal work. Both
    // vectors grow together, which lets a test pair samples[i] with callers[i].
    void pushNew(Sample const& sample, CallerId const& callerId) override
    {
        samples.push_back(sample);
        callers.push_back(callerId);
        IStream::pushNew(sample, callerId);
    }
    std::vector<Sample> samples;
    std::vector<CallerId> callers;
};

// One agent's view of a type "Plant.Reading": each side builds its own, as two agents would.
struct Agent
{
    // The type gets its parent's address, so parent is declared first and is already built when
    // type's constructor runs. With the default name the full name is "Plant.Reading", which the
    // error messages quote.
    explicit Agent(Version version = Version(1, 0, 0), std::string name = "Reading")
        : parent(name, "Plant." + name), type(version, &parent)
    {
    }
    NamedParent parent;
    StreamType type;
};

// The order of the Add calls fixes the positions that the tests use: a is 0, b is 1, c is 2. Both
// agents must go through the same calls, or their hashes would differ and the header check would
// refuse the payload.
void declareReading(StreamType& type)
{
    type.Add("a", BaseType::Int32, 1).Add("b", BaseType::String, 0).Add("c", BaseType::Float, 2);
}

// Gives back the text whatever the status is, so a test can also see that a failed step wrote
// nothing. If the step throws, the text is lost; a test that needs it then has to build its own
// SampleSerializationData.
std::string runOut(ITransform<SampleSerializationData>& step, Sample const& sample,
                   TransformResult* result = nullptr, StreamChangeType change = StreamChangeType::NewSample)
{
    CallerId const caller;
    SubscriptionArgs const args{change, sample, caller};
    std::ostringstream out;
    SampleSerializationData data{args, out, senderId};
    TransformResult const r = step.transform(data);
    if (result != nullptr) {
        *result = r;
    }
    return out.str();
}

std::vector<unsigned char> uuidBytes(Poco::UUID const& id)
{
    // A UUID is copied out as its 16 bytes with the most significant first, the same order as the
    // header uses.
    char bytes[16];
    id.copyTo(bytes);
    return std::vector<unsigned char>(bytes, bytes + 16);
}

class WireTransforms : public ::testing::Test
{
protected:
    // The target takes the address of receiver.type, so receiver has to stay declared before
    // target. The entries are added afterwards, which works because the stream was given the type
    // object's address.
    WireTransforms() : target(&receiver.type)
    {
        declareReading(sender.type);
        declareReading(receiver.type);
    }

    Sample reading() const
    {
        // The method is const, so sender.type is const here, while Sample wants a plain pointer.
        // The fixed time, 42 microseconds after the epoch, is far in the past, so a stamp set
        // during decoding is easy to tell from it.
        Sample sample(const_cast<StreamType*>(&sender.type), Poco::Timestamp(42));
        sample.Set(0, 0, 5);
        sample.Set(1, std::string("x"));
        // 1.5 and 2.25 have exact binary forms, so they pass through JSON text and back without
        // rounding.
        sample.Set(2, 0, 1.5f);
        sample.Set(2, 1, 2.25f);
        return sample;
    }

    // The step reads from wherever the stream stands and leaves it there, so calls made one after
    // another on the same stream walk through one payload.
    TransformResult runIn(ITransform<SampleDeserializationData>& step, std::istream& in, IStream& stream)
    {
        SampleDeserializationData data{in, stream, receiverId, caller};
        return step.transform(data);
    }

    TransformResult runIn(ITransform<SampleDeserializationData>& step, std::istream& in)
    {
        return runIn(step, in, target);
    }

    // The receiving agent's entries must equal the sender's; the time stamp is the decoder's own.
    void expectSameEntries(Sample const& received, Sample const& sent)
    {
        std::vector<unsigned char> a;
        std::vector<unsigned char> b;
        // Comparing the serialized bytes covers values and entry lengths together, without naming
        // the entries.
        received.Serialize(a);
        sent.Serialize(b);
        EXPECT_EQ(a, b);
        // This compares addresses: the sample must be bound to the receiver's own type object, and
        // one that is merely declared alike would not do.
        EXPECT_EQ(received.GetStreamType(), &receiver.type);
    }

    Agent sender;
    Agent receiver;
    RecordingStream target;
    // Passed in by runIn and compared with what the stream recorded, to show that the caller
    // travels with the push.
    CallerId const caller = CallerId::generate();
};

} // namespace

TEST_F(WireTransforms, HeaderIsTheSenderUuidInNetworkOrderThenTheTypeHash)
{
    AvNetworkHeaderSerialization header;
    TransformResult result;
    std::string const bytes = runOut(header, reading(), &result);
    EXPECT_EQ(result.status, TransformResult::Done);
    // Sixteen bytes of UUID plus four of hash. The input side relies on these widths, as there is
    // no length field in the header.
    ASSERT_EQ(bytes.size(), 20u);
    // The text form starts with 6ba7b810 and so must the bytes: 0x6b comes first. Copying the
    // first field in little-endian order would start with 0x10 instead.
    std::vector<unsigned char> const expectedUuid{0x6b, 0xa7, 0xb8, 0x10, 0x9d, 0xad, 0x11, 0xd1,
                                                  0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 16), expectedUuid);
    EXPECT_EQ(bytes.substr(16), sender.type.GetHash());
}

TEST_F(WireTransforms, ChangeTypeIsOneByte)
{
    ChangeTypeSerialization change;
    // A new sample is change type 0. The expected string is built with a count because a plain
    // literal would end at the zero byte and compare as empty.
    EXPECT_EQ(runOut(change, reading()), std::string(1, '\0'));
    // The value 7 is forced in by a cast and comes out as byte 7, so the step writes the number as
    // it is.
    EXPECT_EQ(runOut(change, reading(), nullptr, static_cast<StreamChangeType>(7)), std::string(1, '\7'));
}

TEST_F(WireTransforms, HeaderCheckDropsOwnEchoesAfterReadingOnlyTheUuid)
{
    Agent self;
    declareReading(self.type);
    AvNetworkHeaderSerialization header;
    CallerId const none;
    Sample const sample = reading();
    SubscriptionArgs const args{StreamChangeType::NewSample, sample, none};
    std::ostringstream out;
    // Built by hand because runOut sends as senderId. Here the header has to carry receiverId, the
    // identity that runIn claims as its own.
    SampleSerializationData data{args, out, receiverId};
    header.transform(data);

    std::istringstream in(out.str() + "rest");
    AvNetworkHeaderDeserialization check;
    TransformResult const result = runIn(check, in);
    EXPECT_EQ(result.status, TransformResult::OwnMessage);
    EXPECT_EQ(result.message, "");
    // The position is 16 and not 20: the step stops once the UUID matches, so the hash and "rest"
    // are still unread. A caller that wants to go on in this stream can't assume a full header was
    // consumed.
    EXPECT_EQ(in.tellg(), 16);
    EXPECT_TRUE(target.samples.empty());
}

TEST_F(WireTransforms, HeaderCheckAcceptsTheOwnAndTheListedOlderHashes)
{
    // "DataPoint" is one of the names whose older versions stay readable.
    Agent older(Version(1, 0, 0), "DataPoint");
    Agent newer(Version(2, 0, 0), "DataPoint");
    declareReading(older.type);
    declareReading(newer.type);
    // The two types differ only in version. Were their hashes equal, the second case below would
    // pass as an ordinary match and prove nothing about older versions.
    ASSERT_NE(older.type.GetHash(), newer.type.GetHash());
    RecordingStream newerStream(&newer.type);

    struct Case
    {
        StreamType* senderType;
        IStream* stream;
    };
    // In turn: a type into its equal, version 1 into a version 2 stream, and version 2 into
    // itself. The middle case needs the older hash to be accepted, the last shows that the current
    // one still is.
    for (Case c :
         {Case{&sender.type, &target}, Case{&older.type, &newerStream}, Case{&newer.type, &newerStream}}) {
        AvNetworkHeaderSerialization header;
        std::string const bytes = runOut(header, Sample(c.senderType));
        std::istringstream in(bytes + "tail");
        AvNetworkHeaderDeserialization check;
        TransformResult const result = runIn(check, in, *c.stream);
        EXPECT_EQ(result.status, TransformResult::Done) << result.message;
        EXPECT_EQ(result.message, "");
        // On success exactly the 20 header bytes are gone and "tail" is left for the step that
        // follows.
        EXPECT_EQ(in.tellg(), 20);
    }
}

TEST_F(WireTransforms, HeaderCheckNamesSenderAndExpectedTypeOnAnUnknownHash)
{
    Agent other(Version(1, 0, 0), "Other");
    // Name and entries both differ from the receiver's type, so no accepted hash can come from a
    // shared declaration.
    other.type.Add("z", BaseType::Double, 1);
    AvNetworkHeaderSerialization header;
    std::istringstream in(runOut(header, Sample(&other.type)));
    AvNetworkHeaderDeserialization check;
    TransformResult const result = runIn(check, in);
    EXPECT_EQ(result.status, TransformResult::Failed);
    // The header holds only a hash of the sender's type, so the message can give the sender's UUID
    // and the name of the type expected here, but not the name of the type that was sent.
    EXPECT_EQ(result.message, senderId.toString() + " send incompatible type. Expected:Plant.Reading");
    EXPECT_TRUE(target.samples.empty());
}

TEST_F(WireTransforms, ShortHeaderIsCheckedAsIfZeroPadded)
{
    std::vector<unsigned char> const full = uuidBytes(senderId);
    AvNetworkHeaderDeserialization check;
    struct Case
    {
        std::size_t length;
        std::string senderText;
    };
    // Ten UUID bytes: the rest of the UUID and the whole hash read as zero.
    for (Case c : {Case{10, "6ba7b810-9dad-11d1-80b4-000000000000"},
                   Case{0, "00000000-0000-0000-0000-000000000000"}, Case{18, senderId.toString()}}) {
        // At most 16 bytes come from the UUID; a longer length continues into the hash. For 18
        // that means the whole UUID and two hash bytes, so the sender is named in full while the
        // last two hash bytes read as zero and don't match.
        std::string payload(full.begin(),
                            full.begin() + static_cast<long>(std::min<std::size_t>(c.length, 16)));
        if (c.length > 16) {
            // The bytes come from the hash that would be accepted, so the failure is due to the
            // cut alone.
            payload += receiver.type.GetHash().substr(0, c.length - 16);
        }
        std::istringstream in(payload);
        TransformResult const result = runIn(check, in);
        EXPECT_EQ(result.status, TransformResult::Failed) << c.length;
        EXPECT_EQ(result.message, c.senderText + " send incompatible type. Expected:Plant.Reading");
    }
    // An all-zero sender equals a nil own identity, which makes an empty payload an "own" one.
    std::istringstream empty("");
    SampleDeserializationData data{empty, target, Poco::UUID(), caller};
    EXPECT_EQ(check.transform(data).status, TransformResult::OwnMessage);
}

TEST_F(WireTransforms, StandardPayloadReachesAnotherAgentsStream)
{
    AvNetworkHeaderSerialization header;
    ChangeTypeSerialization change;
    SampleSerialization binary;
    Sample const sent = reading();
    // The order matters: each input step takes its own part from the front and would misread
    // anything else.
    std::string const payload = runOut(header, sent) + runOut(change, sent) + runOut(binary, sent);
    // The binary body is exactly as long as the sample says, with no separator or length added
    // between the three parts.
    EXPECT_EQ(payload.size(), 20u + 1u + sent.GetSerializedSizeInBytes());

    std::istringstream in(payload);
    AvNetworkHeaderDeserialization check;
    // An ASSERT, because after a failed header check the stream may stand at another place and the
    // next checks would mean nothing.
    ASSERT_EQ(runIn(check, in).status, TransformResult::Done);
    EXPECT_EQ(in.get(), 0); // the change byte is the connector's to read
    PushNewSampleDeserialization decode;
    // Taken before decoding. The sent sample is stamped 42, so a received stamp at or after this
    // moment must have been set on arrival.
    Poco::Timestamp const before;
    TransformResult const result = runIn(decode, in);
    EXPECT_EQ(result.status, TransformResult::Done);
    EXPECT_EQ(result.message, "");
    ASSERT_EQ(target.samples.size(), 1u);
    expectSameEntries(target.samples[0], sent);
    EXPECT_GE(target.samples[0].GetTimeStamp(), before);
    EXPECT_TRUE(target.callers[0] == caller);
}

TEST_F(WireTransforms, RejectedBinaryFormFailsTheStepAndPushesNothing)
{
    Sample const sent = reading();
    std::vector<unsigned char> good;
    sent.Serialize(good);
    std::vector<unsigned char> decreasing = good;
    // In the good form offsets[1] is 4, the end of the single Int32. Setting its low byte to 0xFF
    // makes it 255, so entry b would end before it starts.
    decreasing[4] = 0xFF; // offsets[1] beyond offsets[2]
    std::vector<unsigned char> misaligned = good;
    misaligned[4] = 3; // an Int32 entry of three bytes

    PushNewSampleDeserialization decode;
    // Besides the two altered forms there are three cuts: nothing at all, ten bytes, which end
    // inside the offsets, and one byte short, where the offsets are whole but the last entry
    // isn't. All must give the same status and message instead of an exception.
    for (std::vector<unsigned char> const& bytes :
         {std::vector<unsigned char>(), std::vector<unsigned char>(good.begin(), good.begin() + 10),
          std::vector<unsigned char>(good.begin(), good.end() - 1), decreasing, misaligned}) {
        std::istringstream in(std::string(bytes.begin(), bytes.end()));
        TransformResult const result = runIn(decode, in);
        EXPECT_EQ(result.status, TransformResult::Failed) << bytes.size();
        EXPECT_EQ(result.message, "Payload is not a valid sample of type Plant.Reading");
    }
    EXPECT_TRUE(target.samples.empty());
}

TEST_F(WireTransforms, RawOutputIsEntryZeroAloneAndOnlyForStrings)
{
    NamedParent parent("Text");
    StreamType text(Version(1, 0, 0), &parent);
    text.Add("body", BaseType::String, 0);
    Sample sample(&text);
    sample.Set(0, std::string("abc"));
    SampleRawSerialization raw;
    TransformResult result;
    // The output is the bare text with neither quotes nor a length, so the receiver can only find
    // its end by the end of the payload.
    EXPECT_EQ(runOut(raw, sample, &result), "abc");
    EXPECT_EQ(result.status, TransformResult::Done);

    StreamType empty(Version(1, 0, 0), &parent);
    // The first sample has an Int32 at position 0, the second type has no entries and so no
    // position 0. Both are refused with the same message, which means the missing entry has to be
    // caught before it is looked up.
    for (Sample const& refused : {reading(), Sample(&empty)}) {
        EXPECT_EQ(runOut(raw, refused, &result), "");
        EXPECT_EQ(result.status, TransformResult::Failed);
        EXPECT_EQ(result.message, "Entry at position 0 is not of type String");
    }
    EXPECT_EQ(runOut(raw, Sample(&text), &result), ""); // an empty text is still a text
    EXPECT_EQ(result.status, TransformResult::Done);
}

TEST_F(WireTransforms, RawInputTakesTheWholeRestAsEntryZero)
{
    Agent textSender(Version(1, 0, 0), "Text");
    Agent textReceiver(Version(1, 0, 0), "Text");
    textSender.type.Add("body", BaseType::String, 0).Add("n", BaseType::Int32, 1);
    textReceiver.type.Add("body", BaseType::String, 0).Add("n", BaseType::Int32, 1);
    RecordingStream stream(&textReceiver.type);

    Sample sent(&textSender.type);
    // The length of 22 is needed because the text has a zero byte inside. It counts 21 written
    // characters and the literal's closing zero, so the sample also ends in a zero byte. Line
    // breaks, quotes and zeros must all arrive unchanged.
    sent.Set(0, std::string("line one\nline \"two\"\0x", 22));
    AvNetworkHeaderSerialization header;
    ChangeTypeSerialization change;
    SampleRawSerialization raw;
    std::istringstream in(runOut(header, sent) + runOut(change, sent) + runOut(raw, sent));

    AvNetworkHeaderDeserialization check;
    PushNewSampleRawDeserialization decode;
    ASSERT_EQ(runIn(check, in, stream).status, TransformResult::Done);
    // Takes the change byte. Left in place, it would become the first character of the decoded
    // text.
    in.get();
    EXPECT_EQ(runIn(decode, in, stream).status, TransformResult::Done);
    std::istringstream nothing("");
    // An empty rest is a valid empty text: it is pushed as a sample and does not count as a
    // failure.
    EXPECT_EQ(runIn(decode, nothing, stream).status, TransformResult::Done);
    std::string const big(100000, 'q'); // longer than one read chunk
    std::istringstream bigIn(big);
    EXPECT_EQ(runIn(decode, bigIn, stream).status, TransformResult::Done);

    ASSERT_EQ(stream.samples.size(), 3u);
    // Compares std::string values, lengths included, so the zero bytes count too.
    EXPECT_EQ(stream.samples[0].GetString(0), sent.GetString(0));
    EXPECT_EQ(stream.samples[1].GetString(0), "");
    EXPECT_EQ(stream.samples[2].GetString(0), big);
    // Raw input fills entry 0 and nothing else; n keeps its initial zero.
    EXPECT_EQ(stream.samples[0].GetInt32(1, 0), 0);
}

TEST_F(WireTransforms, RawInputIntoANonStringTypeReadsAndPushesNothing)
{
    std::istringstream in("abc");
    PushNewSampleRawDeserialization decode;
    TransformResult const result = runIn(decode, in);
    EXPECT_EQ(result.status, TransformResult::Failed);
    EXPECT_EQ(result.message, "Entry at position 0 is not of type String");
    // The position is still 0, so the type is checked before anything is read.
    EXPECT_EQ(in.tellg(), 0);
    EXPECT_TRUE(target.samples.empty());
}

TEST_F(WireTransforms, JsonTextHasTheDocumentedShape)
{
    SampleJSONSerialization json;
    TransformResult result;
    // An entry with one value is written bare, one with several becomes an array with a blank
    // inside each bracket. The exact text matters because the decoder has a direct path for the
    // agents' own form.
    EXPECT_EQ(runOut(json, reading(), &result), "{\"a\":5,\"b\":\"x\",\"c\":[ 1.5,2.25 ]}");
    EXPECT_EQ(result.status, TransformResult::Done);

    NamedParent parent("Empty");
    StreamType none(Version(1, 0, 0), &parent);
    EXPECT_EQ(runOut(json, Sample(&none)), "{}");

    StreamType mixed(Version(1, 0, 0), &parent);
    // These types are easy to print wrongly: an Int8 could come out as a character, and the
    // largest UInt64 fits neither a signed 64-bit number nor a double.
    mixed.Add("flags", BaseType::Bool, 3).Add("small", BaseType::Int8, 1).Add("big", BaseType::UInt64, 1);
    Sample sample(&mixed);
    // Only the middle flag is set, so the array reads 0,1,0: unset values are written too, and
    // Bool appears as a number.
    sample.Set(0, 1, true);
    sample.Set(1, 0, static_cast<signed char>(-7));
    sample.Set(2, 0, std::numeric_limits<unsigned long long>::max());
    EXPECT_EQ(runOut(json, sample), "{\"flags\":[ 0,1,0 ],\"small\":-7,\"big\":18446744073709551615}");
}

TEST_F(WireTransforms, JsonEscapesNamesAndStringsAndWritesNonFiniteNumbersAsNull)
{
    NamedParent parent("Awkward");
    StreamType type(Version(1, 0, 0), &parent);
    type.Add("say \"hi\"\\", BaseType::String, 0).Add("d", BaseType::Double, 3).Add("f", BaseType::Float, 1);
    Sample sample(&type);
    // Puts the escape cases in one string: a quote, a backslash followed by the letter n, a real
    // line break, a tab, control byte 1, a valid two-byte UTF-8 character and the byte 0xFF, which
    // never occurs in UTF-8.
    std::string const text = "q\"b\\n\nt\tc\x01 \xc3\xa9 \xff";
    sample.Set(0, text);
    // JSON has no spelling for NaN or infinity. The finite 0.5 behind them shows that null
    // replaces single values and not the whole array.
    sample.Set(1, 0, std::numeric_limits<double>::quiet_NaN());
    sample.Set(1, 1, std::numeric_limits<double>::infinity());
    sample.Set(1, 2, 0.5);
    sample.Set(2, 0, -std::numeric_limits<float>::infinity());

    SampleJSONSerialization json;
    std::string const written = runOut(json, sample);
    // The valid UTF-8 pair passes through as it is, while the stray 0xFF becomes the escape u00ff,
    // so the text stays valid UTF-8.
    EXPECT_EQ(written, "{\"say \\\"hi\\\"\\\\\":\"q\\\"b\\\\n\\nt\\tc\\u0001 \xc3\xa9 \\u00ff\","
                       "\"d\":[ null,null,0.5 ],\"f\":null}");

    // A strict parser reads it back; valid UTF-8 and every escaped byte come back as they were.
    Poco::JSON::Parser parser;
    auto const object = parser.parse(written).extract<Poco::JSON::Object::Ptr>();
    // The escape u00ff names the character U+00FF, whose UTF-8 form is the two bytes C3 BF. That
    // is why the expected string ends differently from the one that was sent.
    EXPECT_EQ(object->getValue<std::string>("say \"hi\"\\"),
              std::string("q\"b\\n\nt\tc\x01 \xc3\xa9 \xc3\xbf"));
    EXPECT_TRUE(object->getArray("d")->isNull(0));
    EXPECT_TRUE(object->isNull("f"));
}

TEST_F(WireTransforms, JsonOfAnEmptyNumberEntryThrowsAndWritesNothing)
{
    NamedParent parent("Holes");
    StreamType type(Version(1, 0, 0), &parent);
    // Length 0 leaves a number entry without a first value to write. A string of length 0 is fine,
    // as it is simply an empty text.
    type.Add("n", BaseType::Int32, 0);
    SampleJSONSerialization json;
    CallerId const none;
    Sample const sample(&type);
    SubscriptionArgs const args{StreamChangeType::NewSample, sample, none};
    std::ostringstream out;
    // The output stream is held here so that it can still be examined after the exception.
    SampleSerializationData data{args, out, senderId};
    EXPECT_THROW(json.transform(data), std::out_of_range);
    // Nothing may reach the output before the throw, or a broken piece of JSON could be taken for
    // a payload.
    EXPECT_EQ(out.str(), "");
}

TEST_F(WireTransforms, JsonPayloadReachesAnotherAgentsStream)
{
    SampleJSONSerialization json;
    Sample const sent = reading();
    // The body alone, without header and change byte, since the decoder expects to start at the
    // JSON text.
    std::istringstream in(runOut(json, sent));
    PushNewJsonDeserialization decode;
    EXPECT_EQ(runIn(decode, in).status, TransformResult::Done);
    ASSERT_EQ(target.samples.size(), 1u);
    expectSameEntries(target.samples[0], sent);
    EXPECT_TRUE(target.callers[0] == caller);
}

TEST_F(WireTransforms, JsonInputThatIsNoFittingObjectThrowsAndPushesNothing)
{
    PushNewJsonDeserialization decode;
    // Bad JSON comes out as an exception, unlike the binary and raw steps, which return Failed. A
    // caller of this step has to handle both ways of failing.
    auto attempt = [&](std::string const& text) {
        std::istringstream in(text);
        runIn(decode, in);
    };
    // This text is valid JSON, so parsing succeeds; the failure comes from asking for an object
    // where there is an array.
    EXPECT_THROW(attempt("[1,2]"), Poco::BadCastException);
    EXPECT_THROW(attempt("{\"a\":"), Poco::Exception);
    // An unknown name is an error and is not skipped, so a sender can't add entries that the
    // receiving type lacks.
    EXPECT_THROW(attempt("{\"nope\":1}"), arvolt::core::streamcore::EntryNotFoundException);
    EXPECT_TRUE(target.samples.empty());
}

namespace {

// What a JSON text gives through the general path: Poco's parse, then fromJSON; empty when it throws.
std::unique_ptr<Sample> throughPocoParse(StreamType* type, std::string const& text)
{
    // Serves as the reference. Any standard exception, Poco's included, becomes null, so later
    // only the fact of failing is compared and not the kind of exception.
    try {
        auto const object = Poco::JSON::Parser().parse(text).extract<Poco::JSON::Object::Ptr>();
        auto sample = std::make_unique<Sample>(type);
        arvolt::core::streamcore::fromJSON(*sample, object);
        return sample;
    } catch (std::exception const&) {
        return nullptr;
    }
}

// Each text decoded into a stream of the type gives the sample (or the failure) the general path gives.
template <std::size_t N> void expectWhatPocosParseGives(StreamType& type, std::string const (&texts)[N])
{
    for (std::string const& text : texts) {
        auto const expected = throughPocoParse(&type, text);
        // A new stream for each text keeps the expected count at one and stops an earlier push
        // from hiding a missing one.
        RecordingStream target(&type);
        std::istringstream in(text);
        CallerId const caller;
        SampleDeserializationData data{in, target, receiverId, caller};
        bool threw = false;
        try {
            PushNewJsonDeserialization().transform(data);
        } catch (std::exception const&) {
            threw = true;
        }
        // Both must fail or both succeed. A failed ASSERT leaves this function, so the texts after
        // it are not tried; the text is printed to show which one it was.
        ASSERT_EQ(threw, expected == nullptr) << text;
        if (expected != nullptr) {
            ASSERT_EQ(target.samples.size(), 1u) << text;
            // The binary form holds every entry's bytes and not the time stamp.
            std::vector<unsigned char> got;
            std::vector<unsigned char> wanted;
            target.samples[0].Serialize(got);
            expected->Serialize(wanted);
            EXPECT_EQ(got, wanted) << text;
        } else {
            EXPECT_TRUE(target.samples.empty()) << text;
        }
    }
}

} // namespace

// The JSON decode reads the agents' own form straight into the sample and hands everything else to
// Poco's parser: every text gives the sample (or the failure) the general path gives.
TEST(JsonDecode, EveryTextGivesWhatPocosParseGives)
{
    NamedParent parent("Mixed", "Plant.Mixed");
    StreamType type(Version(1, 0, 0), &parent);
    // The types and lengths are mixed so that the texts below can give too few, too many or badly
    // typed values for an entry.
    type.Add("d", BaseType::Double, 3).Add("i", BaseType::Int32, 1).Add("u", BaseType::UInt8, 2);
    type.Add("b", BaseType::Bool, 1).Add("s", BaseType::String, 0).Add("f", BaseType::Float, 1);
    type.Add("l", BaseType::Int64, 1).Add("e", BaseType::Double, 0);
    Sample own(&type);
    // Numbers that are hard to carry as text: a very small exponent, a fraction that binary can't
    // hold exactly, and below an Int64 beyond 2^53, which would lose digits if it went through a
    // double.
    own.Set(0, 0, 2.5e-300);
    own.Set(0, 1, -1234.5678);
    own.Set(0, 2, 1.0 / 3);
    own.Set(1, 0, -7);
    own.Set(4, std::string("text"));
    own.Set(6, 0, static_cast<long long>(-123456789012345678));
    // Entry e starts with length 0, and an empty number entry makes the JSON writer throw. One
    // value has to exist before toJson is called.
    own.Resize(7, 1);
    // No outcomes are listed because the reference path supplies them. The texts cover the agents'
    // own form, other spacing, wrong counts and types, values out of range such as 300 for a
    // UInt8, malformed numbers, repeated keys and broken structure. A new case needs only its
    // text.
    std::string const texts[] = {
        SampleJSONSerialization::toJson(own),
        R"({"d":[ 1.5,2e3,-0.25 ],"i":-7,"s":"abc","b":true})",
        R"({ "i" : 12 , "d" : 3.5 , "b" : false })",
        R"({"d":[],"i":0})",
        R"({"d":[1,2,3,4,5],"u":[200,7]})",
        R"({"e":1})",
        R"({})",
        R"(  {"i":3}  )",
        R"({"f":0.1})",
        R"({"i":1.5})",
        R"({"i":"7"})",
        R"({"i":-0})",
        R"({"i":123456789012345678901})",
        R"({"l":1234567890123456789})",
        R"({"u":300})",
        R"({"u":-1})",
        R"({"d":1e400})",
        R"({"d":01})",
        R"({"d":1.})",
        R"({"d":-})",
        R"({"s":"a\"b"})",
        R"({"s":"\u00e9"})",
        "{\"s\":\"\xc3\xa9\"}",
        R"({"s":5})",
        R"({"b":1})",
        R"({"b":null})",
        R"({"d":1,"d":[1,2]})",
        R"({"d":[1,2],"d":1})",
        R"({"inner":{"i":4}})",
        R"({"nope":1})",
        R"({"i":1} x)",
        R"({"i":1)",
        R"([1,2])",
        R"({"d":[1,"2"]})",
        R"({"d":[1,2,]})",
        R"({"d":[1 2]})",
    };
    expectWhatPocosParseGives(type, texts);
}

// A key named twice leaves the straight path, whether its entry is among the first 64 or beyond: an
// array and then a single value give the entry's initial length back only on the general path.
TEST(JsonDecode, RepeatedKeysOfAWideTypeGiveWhatPocosParseGives)
{
    NamedParent parent("Wide", "Plant.Wide");
    StreamType type(Version(1, 0, 0), &parent);
    // Seventy entries put v63 last among the first 64 and v64 first beyond them, so keys on both
    // sides of that border can be tried.
    for (int i = 0; i < 70; ++i) {
        type.Add("v" + std::to_string(i), BaseType::Int32, 3);
    }
    // Four texts repeat a key, at v3, v63, v65 and v69, and three of them put another key in
    // between, so comparing only with the previous key would miss the repeat. The last text
    // repeats nothing and checks that plain keys on both sides of the border still work.
    std::string const texts[] = {
        R"({"v3":[1,2],"v3":7})",
        R"({"v63":[1,2],"v64":2,"v63":7})",
        R"({"v65":[1,2],"v66":2,"v65":7})",
        R"({"v69":[1,2],"v2":2,"v69":7})",
        R"({"v0":1,"v63":2,"v64":3,"v69":[4,5]})",
    };
    expectWhatPocosParseGives(type, texts);
}
