#include "ChangeTypeDeserialization.h"
#include "SerializerRepository.h"

#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/StreamTypeRepository.h>

#include <utilh/memstream.h>
#include <utilh/vectorstream.h>

#include <Poco/Logger.h>
#include <Poco/UUIDGenerator.h>

#include <gtest/gtest.h>

#include <stdexcept>

using arvolt::SampleDeserializationData;
using arvolt::SampleSerializationData;
using arvolt::SerializerRepository;
using arvolt::TransformResult;
using arvolt::core::streamcore::Sample;
using arvolt::core::streamcore::StreamType;

namespace {

struct Types
{
    Poco::Logger& logger = Poco::Logger::get("PipelineTest");
    arvolt::core::streamcore::StreamTypeRepository types{logger, '.'};
    StreamType* note = nullptr;    // entry 0 is a String
    StreamType* reading = nullptr; // entry 0 is a number

    Types()
    {
        note = types.Add("Note")->Add(arvolt::utils::Version(1, 0, 0));
        note->Add("text", arvolt::BaseType::String, 1).Add("value", arvolt::BaseType::Int32, 1);
        note->CreateOffsets();
        reading = types.Add("Reading")->Add(arvolt::utils::Version(1, 0, 0));
        reading->Add("value", arvolt::BaseType::Int32, 1);
        reading->CreateOffsets();
    }

    Sample noteSample(std::string const& text, int value) const
    {
        Sample sample(note);
        sample.Set(sample.EntryId("text"), text);
        sample.Set(sample.EntryId("value"), 0, value);
        return sample;
    }
};

Poco::UUID const me = Poco::UUIDGenerator::defaultGenerator().createRandom();
Poco::UUID const peer = Poco::UUIDGenerator::defaultGenerator().createRandom();

struct Encoded
{
    TransformResult result;
    std::vector<char> bytes;
};

Encoded encode(arvolt::SampleDuplexPipeline& pipeline, Sample const& sample, Poco::UUID const& sender)
{
    arvolt::CallerId const caller;
    arvolt::core::streamcore::SubscriptionArgs args{arvolt::core::streamcore::NewSample, sample, caller};
    utilh::basic_ovectorstream<std::vector<char>> out;
    SampleSerializationData data{args, out, sender};
    Encoded encoded;
    encoded.result = pipeline.serialization->transform(data);
    encoded.bytes = out.vector();
    return encoded;
}

TransformResult decode(arvolt::SampleDuplexPipeline& pipeline, std::vector<char> const& bytes,
                       arvolt::HistoryStream& stream, Poco::UUID const& ownId)
{
    utilh::imemstream in(bytes.data(), bytes.size());
    SampleDeserializationData data{in, stream, ownId, arvolt::CallerId::generate()};
    return pipeline.deserialization->transform(data);
}

// A step that counts its runs and may throw.
struct Step : arvolt::ITransform<SampleDeserializationData>
{
    int& runs;
    bool fail;
    Step(int& runs, bool fail) : runs(runs), fail(fail) {}
    TransformResult transform(SampleDeserializationData&) override
    {
        ++runs;
        if (fail) {
            throw std::runtime_error("step failed");
        }
        return TransformResult();
    }
};

} // namespace

TEST(Pipelines, EachFormCarriesASampleToAPeer)
{
    Types t;
    SerializerRepository serializers;
    struct Case
    {
        char const* name;
        bool fullSample;
    };
    for (auto const& c :
         {Case{"Standard", true}, Case{"RawWithHeader", false}, Case{"Raw", false}, Case{"Json", true}}) {
        Encoded const encoded = encode(serializers.get(c.name), t.noteSample("hello", 42), me);
        ASSERT_EQ(encoded.result.status, TransformResult::Done) << c.name << encoded.result.message;
        arvolt::HistoryStream target(t.note, 1);
        TransformResult const result = decode(serializers.get(c.name), encoded.bytes, target, peer);
        ASSERT_EQ(result.status, TransformResult::Done) << c.name << ": " << result.message;
        Sample const got = target.getLatest();
        EXPECT_EQ(got.GetString(got.EntryId("text")), "hello") << c.name;
        EXPECT_EQ(got.GetInt32(got.EntryId("value"), 0), c.fullSample ? 42 : 0) << c.name;
    }
}

TEST(Pipelines, RawFormsCarryOnlyTheTextAndNeedAStringFirst)
{
    Types t;
    SerializerRepository serializers;
    EXPECT_EQ(encode(serializers.get("Raw"), t.noteSample("12345", 1), me).bytes.size(), 5u);
    EXPECT_EQ(encode(serializers.get("RawWithHeader"), t.noteSample("12345", 1), me).bytes.size(), 26u);

    Sample reading(t.reading);
    EXPECT_EQ(encode(serializers.get("Raw"), reading, me).result.status, TransformResult::Failed);
    arvolt::HistoryStream target(t.reading, 1);
    EXPECT_EQ(decode(serializers.get("Raw"), {'a', 'b'}, target, peer).status, TransformResult::Failed);
    EXPECT_TRUE(target.empty());
}

TEST(Pipelines, HeaderChecksOwnEchoesAndTheChangeType)
{
    Types t;
    SerializerRepository serializers;
    for (char const* name : {"Standard", "RawWithHeader"}) {
        Encoded const encoded = encode(serializers.get(name), t.noteSample("x", 1), me);
        arvolt::HistoryStream own(t.note, 1);
        EXPECT_EQ(decode(serializers.get(name), encoded.bytes, own, me).status, TransformResult::OwnMessage)
            << name;
        EXPECT_TRUE(own.empty());

        for (int changeType : {0, 1, 2, 3, 200, 255}) {
            std::vector<char> bytes = encoded.bytes;
            bytes[20] = static_cast<char>(changeType);
            arvolt::HistoryStream target(t.note, 1);
            TransformResult const result = decode(serializers.get(name), bytes, target, peer);
            if (changeType <= 2) {
                EXPECT_EQ(result.status, TransformResult::Done) << name << changeType;
            } else {
                EXPECT_EQ(result.status, TransformResult::Failed) << name << changeType;
                EXPECT_EQ(result.message, "switch value is out of range.");
                EXPECT_TRUE(target.empty());
            }
        }

        // A payload that ends before the change type pushes nothing.
        std::vector<char> const cut(encoded.bytes.begin(), encoded.bytes.begin() + 20);
        arvolt::HistoryStream target(t.note, 1);
        EXPECT_EQ(decode(serializers.get(name), cut, target, peer).status, TransformResult::Failed) << name;
        EXPECT_TRUE(target.empty());
    }
}

TEST(Pipelines, LookupIsExactAndAThrowingStepEndsTheRun)
{
    SerializerRepository serializers;
    EXPECT_NO_THROW(serializers.get("Standard"));
    try {
        serializers.get("standard");
        FAIL() << "found";
    } catch (std::runtime_error const& e) {
        EXPECT_STREQ(e.what(), "SerializerRepository::get can't find serializer: standard");
    }

    int before = 0;
    int failing = 0;
    int after = 0;
    arvolt::TryCatchTransform<SampleDeserializationData> pipeline;
    pipeline.add(new Step(before, false)).add(new Step(failing, true)).add(new Step(after, false));
    Types t;
    arvolt::HistoryStream stream(t.note, 1);
    utilh::imemstream in(nullptr, 0);
    SampleDeserializationData data{in, stream, me, arvolt::CallerId()};
    TransformResult const result = pipeline.transform(data);
    EXPECT_EQ(result.status, TransformResult::Failed);
    EXPECT_EQ(result.message, "step failed");
    EXPECT_EQ(before, 1);
    EXPECT_EQ(failing, 1);
    EXPECT_EQ(after, 0);

    arvolt::TransformationPipeline<SampleDeserializationData> plain;
    int runs = 0;
    plain.add(new Step(runs, true));
    EXPECT_THROW(plain.transform(data), std::runtime_error);
}
