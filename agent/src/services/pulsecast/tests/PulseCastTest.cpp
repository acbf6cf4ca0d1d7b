/*
 * Runs the heartbeat service inside a DummyArvolt agent and checks which streams it makes, what it
 * pushes, which texts its init throws and what it logs. The fixture starts the agent, installs the
 * bundle, registers a source type and redirects a named logger into `lines`. One test creates the
 * service through the agent and calls its "Update" method by descriptor; the others construct
 * PulseCast directly and drive it through the init and update helpers, so that its messages can be
 * compared. Services and tests meet in the agent's stream repository, where each stream is found
 * by its path.
 */
#include "PulseCast.h"

#include <arvolt/mockyard/DummyArvolt.h>
#include <arvolt/plugbay/BundleRepository.h>
#include <arvolt/serialization/XmlArchive.h>
#include <arvolt/service/ExecutionObject.h>
#include <arvolt/service/MethodDescriptor.h>
#include <arvolt/service/ServiceArgs.h>
#include <arvolt/service/ServiceDescriptor.h>
#include <arvolt/streamcore/BaseType.h>
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamGroup.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamSubscription.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>
#include <arvolt/streamcore/SubscriptionArgs.h>
#include <arvolt/streamcore/SubscriptionRules.h>

#include <Poco/AutoPtr.h>
#include <Poco/Channel.h>
#include <Poco/Delegate.h>
#include <Poco/File.h>
#include <Poco/FileStream.h>
#include <Poco/Logger.h>
#include <Poco/Message.h>
#include <Poco/OSP/Bundle.h>
#include <Poco/TemporaryFile.h>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using arvolt::CallerId;
using arvolt::HistoryStream;
using arvolt::core::streamcore::Sample;
using arvolt::core::streamcore::StreamType;
using arvolt::utils::Version;

namespace {

// Keeps each message as its priority number, a space and the text, so that one string comparison
// checks level and wording together. In Poco an error is 3 and a warning 4. Channels are reference
// counted, which is why the fixture holds this one in an AutoPtr.
class Lines : public Poco::Channel
{
public:
    void log(Poco::Message const& message) override
    {
        lines.push_back(std::to_string(message.getPriority()) + " " + message.getText());
    }
    std::vector<std::string> lines;
};

// Records what a subscriber sees. Both vectors grow by one in each push, so the same index in both
// belongs to the same push.
struct Pushes
{
    void onPush(arvolt::core::streamcore::SubscriptionArgs& args)
    {
        samples.push_back(args.sample);
        nilCaller.push_back(args.callerId == CallerId());
    }
    std::vector<Sample> samples;
    std::vector<bool> nilCaller;
};

// A running agent with the heartbeat bundle, a source type and a log of its own for the instances
// the test makes itself.
class PulseCastTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A TemporaryFile only reserves a name, so the directory has to be created before anything
        // is put below it.
        base.createDirectories();
        Poco::File(base.path() + "/bundles").createDirectories();
        Poco::File(base.path() + "/codeCache").createDirectories();
        agent.reset(new arvolt::DummyArvolt(base.path() + "/agent", base.path() + "/agent.log"));
        Poco::FileInputStream archive(PULSECAST_BUNDLE);
        // The bundle has to be started before a test asks the agent for a service of Type
        // "PulseCast".
        agent->getBundleRepo()->installBundle(archive)->start();
        reading = agent->getStreamTypeRepo()->Add("Plant.Reading")->Add(Version(1, 0, 0));
        reading->Add("Text", arvolt::BaseType::String, 0).Add("Level", arvolt::BaseType::Int32, 1);
        lines = new Lines;
        logger.setChannel(lines);
        // Poco hands out the same logger for the same name throughout the process, so channel and
        // level are set afresh for each test; one of them raises the threshold to errors.
        logger.setLevel(Poco::Message::PRIO_INFORMATION);
    }

    void TearDown() override
    {
        // The test's own handles go first, so that no service descriptor is kept alive by the
        // fixture past the agent's shutdown.
        services.clear();
        agent->shutdown();
    }

    arvolt::ServiceArgs args()
    {
        return {{},
                agent->getStreamRepo(),
                agent->getStreamTypeRepo(),
                agent->getBundleRepo(),
                agent->getServiceRepo(),
                agent->getServiceFactory(),
                agent->getLogger()};
    }

    // A heartbeat of this program's own, logging into `lines`; init's exception text, or "".
    std::string init(arvolt::PulseCast& pulse, std::string const& xml)
    {
        std::istringstream text(xml);
        arvolt::core::serialization::XmlArchive archive(text);
        try {
            pulse.init(archive.GetRoot(), args());
        } catch (std::exception const& e) {
            return e.what();
        }
        return "";
    }

    // Calls the method directly, with the repository's root group and neither inputs nor outputs,
    // so it also works on an instance that was never initialised.
    void update(arvolt::PulseCast& pulse) { pulse.update(agent->getStreamRepo()->GetRoot(), {}, {}); }

    HistoryStream& addStream(std::string const& path, StreamType* type)
    {
        // The downcast relies on add returning the very stream it was given.
        return *static_cast<HistoryStream*>(agent->getStreamRepo()->add(path, new HistoryStream(type, 3)));
    }

    // Declared before the agent and therefore destroyed after it; its destructor removes the
    // directory tree the agent worked in.
    Poco::TemporaryFile base;
    std::unique_ptr<arvolt::DummyArvolt> agent;
    StreamType* reading = nullptr;
    Poco::Logger& logger = Poco::Logger::get("PulseCastTest");
    Poco::AutoPtr<Lines> lines;
    std::vector<std::shared_ptr<arvolt::ServiceDescriptor>> services;
};

} // namespace

TEST_F(PulseCastTest, ClientIdModeMakesItsStreamAndPushesTheIdAtEachUpdate)
{
    auto beat = agent->addServiceAndInit("<Service Name=\"beat\" Type=\"PulseCast\"/>");
    ASSERT_TRUE(beat);
    services.push_back(beat);
    // The configuration names no target, so the path comes from the instance name: "beat" gives
    // "beat.client_info".
    auto& target = agent->getStreamRepo()->get<HistoryStream>("beat.client_info");
    EXPECT_EQ(target.streamType()->GetFullName(), "PulseCast.ClientInfo");
    Pushes pushes;
    arvolt::core::streamcore::StreamSubscription const subscription(arvolt::core::streamcore::Always(),
                                                                    Poco::delegate(&pushes, &Pushes::onPush));
    target.subscribe(subscription);
    for (int i = 0; i < 2; ++i) {
        // Execution is synchronous, so both pushes have arrived before the samples are counted.
        beat->method("Update").execute().synchronously();
    }
    // `pushes` is a local object, so its delegate must be off the stream before the test returns.
    target.unsubscribe(subscription);
    // An assertion that ends the test, because the loop below indexes both entries.
    ASSERT_EQ(pushes.samples.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(pushes.samples[i].GetString(pushes.samples[i].EntryId("ClientId")), agent->getUUID());
        EXPECT_TRUE(pushes.nilCaller[i]);
    }

    arvolt::core::serialization::XmlArchive written("Service");
    auto root = written.GetRoot();
    beat->serialize(root);
    // Serialising writes the derived target path although it was not configured, and leaves the
    // source out because there is none.
    EXPECT_EQ(written["TargetStream"].GetValue(), "beat.client_info");
    EXPECT_FALSE(written["SourceStream"].Exists());
}

TEST_F(PulseCastTest, ACopiedSourceSampleKeepsItsTimeStampAndAnEmptySourceOnlyLogs)
{
    HistoryStream& source = addStream("plant.source", reading);
    arvolt::PulseCast pulse(logger);
    ASSERT_EQ(
        init(pulse, "<Service Name=\"beat\" SourceStream=\"plant.source\" TargetStream=\"copies.target\"/>"),
        "");
    auto& target = agent->getStreamRepo()->get<HistoryStream>("copies.target");
    EXPECT_EQ(target.streamType(), reading); // made with the source's type

    // With nothing in the source, update leaves the target untouched and logs at error priority,
    // 3, without throwing.
    update(pulse);
    EXPECT_TRUE(target.empty());
    EXPECT_EQ(lines->lines,
              std::vector<std::string>{"3 Source stream 'plant.source' is empty, check your setup."});

    // A fixed time about two minutes after the epoch: a copy stamped with the current time could
    // not match it.
    Sample sample(reading, Poco::Timestamp(123456789));
    sample.Set(sample.EntryId("Text"), std::string("warm"));
    sample.Set(sample.EntryId("Level"), 0, 7);
    source.pushNew(sample, CallerId::generate());
    update(pulse);
    Sample const copy = target.getLatest();
    EXPECT_EQ(copy.GetTimeStamp(), Poco::Timestamp(123456789));
    EXPECT_TRUE(copy == sample);
}

TEST_F(PulseCastTest, IncompatibleTargetsAndMissingStreamsGiveTheirTexts)
{
    addStream("plant.source", reading);
    addStream("plant.reading", reading);
    StreamType* other = agent->getStreamTypeRepo()->Add("Plant.Other")->Add(Version(1, 0, 0));
    other->Add("x", arvolt::BaseType::Int32, 1);
    addStream("plant.other", other);
    struct Case
    {
        std::string attributes;
        std::string text;
    };
    // In order: without a source the target must have the client id type; with one, both types
    // must agree; a missing source makes init throw; and a matching pair passes with an empty
    // text.
    Case const cases[] = {
        {"TargetStream=\"plant.reading\"",
         "Target stream should have type: PulseCast.ClientInfo versus Plant.Reading"},
        {"SourceStream=\"plant.source\" TargetStream=\"plant.other\"",
         "Source and target stream have incompatible types: Plant.Reading versus Plant.Other"},
        {"SourceStream=\"plant.none\"", "Item 'Could not find source stream 'plant.none'.' does not exist."},
        {"SourceStream=\"plant.source\" TargetStream=\"plant.reading\"", ""},
    };
    for (auto const& c : cases) {
        lines->lines.clear();
        arvolt::PulseCast pulse(logger);
        EXPECT_EQ(init(pulse, "<Service Name=\"beat\" " + c.attributes + "/>"), c.text) << c.attributes;
    }
    // The lines are cleared at the start of each round, so this looks at the last case, the
    // matching pair, which must log nothing.
    EXPECT_EQ(lines->lines, std::vector<std::string>{});
}

TEST_F(PulseCastTest, UpdateWithoutItsStreamsOnlyWarnsAndBelowWarningSaysNothing)
{
    addStream("plant.source", reading);
    arvolt::PulseCast copier(logger);
    ASSERT_EQ(
        init(copier, "<Service Name=\"c\" SourceStream=\"plant.source\" TargetStream=\"copies.target\"/>"),
        "");
    arvolt::PulseCast beat(logger);
    ASSERT_EQ(init(beat, "<Service Name=\"b\"/>"), "");
    arvolt::PulseCast idle(logger);
    update(idle); // never initialised: nothing at all

    // Each stream is removed only after a successful init, so these updates show that a stream
    // lost later gives a warning, priority 4, and no exception. The exact list also proves that
    // the idle instance logged nothing.
    agent->getStreamRepo()->Remove("plant.source");
    update(copier);
    agent->getStreamRepo()->Remove("b.client_info");
    update(beat);
    EXPECT_EQ(lines->lines, (std::vector<std::string>{"4 Could not find source stream 'plant.source'.",
                                                      "4 Could not find target stream 'b.client_info'."}));
    lines->lines.clear();
    // Poco passes messages whose number is at most the level; at 3, the warnings with 4 are
    // dropped.
    logger.setLevel(Poco::Message::PRIO_ERROR);
    update(copier);
    update(beat);
    EXPECT_TRUE(lines->lines.empty());
}
