// Two agents, each with its own type and stream repositories: a change pushed on one arrives in
// the same-named stream of the other through every payload form.
#include <arvolt/streamcore/AvNetworkHeaderDeserialization.h>
#include <arvolt/streamcore/AvNetworkHeaderSerialization.h>
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/ChangeTypeSerialization.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/PushNewJsonDeserialization.h>
#include <arvolt/streamcore/PushNewSampleDeserialization.h>
#include <arvolt/streamcore/PushNewSampleRawDeserialization.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/SampleJSONSerialization.h>
#include <arvolt/streamcore/SampleRawSerialization.h>
#include <arvolt/streamcore/SampleSerialization.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>

#include <Poco/Logger.h>
#include <Poco/UUID.h>
#include <Poco/UUIDGenerator.h>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace arvolt;
using core::streamcore::Sample;
using core::streamcore::StreamRepository;
using core::streamcore::StreamTypeRepository;
using core::streamcore::SubscriptionArgs;

namespace {

// One complete agent. The types are registered first because each stream is created on a type
// looked up from the repository. Both sides build equal types separately, so a sample has to be
// matched to the receiver's own type on arrival.
struct AgentSide
{
    AgentSide()
        : types(Poco::Logger::root(), '.'), streams(Poco::Logger::root(), '.'),
          id(Poco::UUIDGenerator::defaultGenerator().createRandom())
    {
        // Adding a version to the collection yields a pointer to the new type, whose own Add
        // returns a reference; hence the change from -> to a dot in the chain.
        types.Add("Plant.Reading")
            ->Add(utils::Version(1, 0, 0))
            ->Add("a", BaseType::Int32, 1)
            .Add("b", BaseType::String, 0)
            .Add("c", BaseType::Double, 2);
        types.Add("Plant.Text")->Add(utils::Version(1, 0, 0))->Add("body", BaseType::String, 0);
        streams.add("plant.reading",
                    new HistoryStream(types.Get("Plant.Reading").Get(utils::Version(1, 0, 0)), 4));
        streams.add("plant.text", new HistoryStream(types.Get("Plant.Text").Get(utils::Version(1, 0, 0)), 4));
    }

    HistoryStream& stream(std::string const& path) { return streams.get<HistoryStream>(path); }

    // Members are destroyed in reverse order, so the streams go before the types they were created
    // on.
    StreamTypeRepository types;
    StreamRepository streams;
    // Random for each instance, which is how a receiver can tell its own messages from those of
    // another agent.
    Poco::UUID id;
};

// One way to put a change on the wire. The steps in out write one after another into the same
// payload, so their order is the byte layout; in reads what is left after any header.
struct Form
{
    char const* name;
    char const* path;
    bool header; // header and change byte in front
    std::vector<std::shared_ptr<ITransform<SampleSerializationData>>> out;
    std::shared_ptr<ITransform<SampleDeserializationData>> in;
};

std::vector<Form> forms()
{
    // These two steps are used by both headed forms. Shared pointers allow that, and they can also
    // be copied out of the brace lists below, which unique pointers cannot.
    auto header = std::make_shared<AvNetworkHeaderSerialization>();
    auto change = std::make_shared<ChangeTypeSerialization>();
    return {
        {"Standard",
         "plant.reading",
         true,
         {header, change, std::make_shared<SampleSerialization>()},
         std::make_shared<PushNewSampleDeserialization>()},
        {"RawWithHeader",
         "plant.text",
         true,
         {header, change, std::make_shared<SampleRawSerialization>()},
         std::make_shared<PushNewSampleRawDeserialization>()},
        {"Raw",
         "plant.text",
         false,
         {std::make_shared<SampleRawSerialization>()},
         std::make_shared<PushNewSampleRawDeserialization>()},
        {"Json",
         "plant.reading",
         false,
         {std::make_shared<SampleJSONSerialization>()},
         std::make_shared<PushNewJsonDeserialization>()},
    };
}

std::string send(AgentSide& from, Form const& form, Sample const& sample)
{
    CallerId const caller;
    SubscriptionArgs const args{core::streamcore::NewSample, sample, caller};
    std::ostringstream payload;
    SampleSerializationData data{args, payload, from.id};
    for (auto const& step : form.out) {
        // EXPECT is used because the ASSERT macros return without a value and would not compile in
        // a function that returns a string.
        EXPECT_EQ(step->transform(data).status, TransformResult::Done) << form.name;
    }
    return payload.str();
}

// Plays the receiving agent: the optional header is checked first, then the form's own step reads
// the sample and pushes it into the stream at form.path. The data carries the receiver's id,
// against which the header's sender is compared.
TransformResult receive(AgentSide& at, Form const& form, std::string const& payload, CallerId const& caller)
{
    std::istringstream in(payload);
    SampleDeserializationData data{in, at.stream(form.path), at.id, caller};
    if (form.header) {
        TransformResult const checked = AvNetworkHeaderDeserialization().transform(data);
        // Any status other than Done ends the reading here, before a sample is read or pushed.
        // Callers see the header's result unchanged.
        if (checked.status != TransformResult::Done) {
            return checked;
        }
        // Reading the change byte also moves the stream past it. Without this call the next step
        // would take the byte for the start of the sample.
        EXPECT_EQ(in.get(), 0) << form.name;
    }
    return form.in->transform(data);
}

Sample changeOn(AgentSide& agent, std::string const& path)
{
    Sample sample(agent.stream(path).streamType());
    if (path == "plant.reading") {
        sample.Set(0, 0, -12);
        // Quotes and a line break have to be escaped in JSON and must come back unchanged.
        sample.Set(1, std::string("valve \"A\"\n"));
        // Both doubles can be represented exactly, so a byte comparison after the trip is not
        // upset by rounding in the test values.
        sample.Set(2, 0, 0.25);
        sample.Set(2, 1, -1e10);
    } else {
        sample.Set(0, std::string("free text, {not json}"));
    }
    // The change is also stored in the agent's own stream, so the sending side holds one sample
    // before anything is sent.
    agent.stream(path).pushNew(sample, CallerId());
    return sample;
}

} // namespace

// Sends one change through each form and compares what the other agent's stream then holds.
TEST(WireBetweenAgents, EveryFormCarriesAChangeIntoTheOtherAgentsStream)
{
    AgentSide sender;
    AgentSide receiver;
    for (Form const& form : forms()) {
        Sample const sent = changeOn(sender, form.path);
        CallerId const proxy = CallerId::generate();
        TransformResult const result = receive(receiver, form, send(sender, form, sent), proxy);
        EXPECT_EQ(result.status, TransformResult::Done) << form.name << ": " << result.message;

        HistoryStream& target = receiver.stream(form.path);
        // ASSERT stops the test here, since reading the latest sample makes sense only when one
        // has arrived.
        ASSERT_EQ(target.size(), 1u) << form.name;
        Sample const got = target.getLatest();
        EXPECT_EQ(got.GetStreamType(), target.streamType());
        std::vector<unsigned char> gotBytes;
        std::vector<unsigned char> sentBytes;
        // The samples belong to types of different agents, so their serialized bytes are compared,
        // which covers all entries at once.
        got.Serialize(gotBytes);
        sent.Serialize(sentBytes);
        EXPECT_EQ(gotBytes, sentBytes) << form.name;
        // Two forms share each stream path. Without clearing, the second would find two samples
        // and fail the size check.
        target.clear();
    }
}

TEST(WireBetweenAgents, OwnEchoIsDroppedWithStatusTwo)
{
    // A single agent plays both sides, so the sender id in the header equals the receiver's own.
    AgentSide agent;
    for (Form const& form : forms()) {
        if (!form.header) {
            continue; // only headed payloads carry the sender
        }
        Sample const sent = changeOn(agent, form.path);
        // Taken after changeOn, which has already stored the change locally. The echo must not add
        // it a second time.
        std::size_t const before = agent.stream(form.path).size();
        TransformResult const result = receive(agent, form, send(agent, form, sent), CallerId());
        EXPECT_EQ(result.status, TransformResult::OwnMessage) << form.name;
        EXPECT_EQ(result.message, "");
        EXPECT_EQ(agent.stream(form.path).size(), before);
    }
}

TEST(WireBetweenAgents, AnotherTypeIsRefusedWithItsExpectedName)
{
    AgentSide sender;
    AgentSide receiver;
    // Copies the first form, the standard one, which delivers to plant.reading. The payload below
    // is made from a plant.text sample, so header and change byte are valid and the refusal comes
    // from the type.
    Form const standard = forms()[0];
    Sample const text = changeOn(sender, "plant.text");
    Form wrong = standard;
    std::string const payload = send(sender, standard, text);
    TransformResult const result = receive(receiver, wrong, payload, CallerId());
    EXPECT_EQ(result.status, TransformResult::Failed);
    // The sender's id reaches the message through the header. The expected name is the full name
    // of the receiver's type, Plant.Reading, and not the lower-case stream path.
    EXPECT_EQ(result.message, sender.id.toString() + " send incompatible type. Expected:Plant.Reading");
    EXPECT_TRUE(receiver.stream("plant.reading").empty());
}
