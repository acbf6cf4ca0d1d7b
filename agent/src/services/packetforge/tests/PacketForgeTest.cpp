/*
 * Installs the real bundle in a DummyArvolt agent and tests both converters from outside, through
 * their streams, log messages and written nodes. The fixture creates the record types and streams,
 * and a test then adds services from XML and pushes samples or hand-built packages. Recorder
 * copies what arrives in a stream, while RecordingChannel collects the log text that explains why
 * something did not arrive. TearDown lets go of the services before it shuts the agent down and
 * then restores the root logger's channel.
 */
#include "ParcelwireComponent.h"

#include <arvolt/mockyard/DummyArvolt.h>
#include <arvolt/packager/PackageFormat.h>
#include <arvolt/parcelkit/ParcelwirePackageHeader.h>
#include <arvolt/parcelkit/SampleDataCacheAV.h>
#include <arvolt/parcelkit/StreamHandlerAV.h>
#include <arvolt/plugbay/BundleRepository.h>
#include <arvolt/serialization/NodeRef.h>
#include <arvolt/serialization/XmlArchive.h>
#include <arvolt/service/Creator.h>
#include <arvolt/service/Factory.h>
#include <arvolt/service/ServiceDescriptor.h>
#include <arvolt/service/ServiceRepository.h>
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/IStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamSubscription.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>
#include <arvolt/streamcore/SubscriptionArgs.h>
#include <arvolt/streamcore/SubscriptionRules.h>
#include <arvolt/testsupport/TempDir.h>

#include <Poco/AutoPtr.h>
#include <Poco/Channel.h>
#include <Poco/Delegate.h>
#include <Poco/File.h>
#include <Poco/FileStream.h>
#include <Poco/Logger.h>
#include <Poco/Message.h>
#include <Poco/Mutex.h>
#include <Poco/OSP/Bundle.h>
#include <Poco/UUID.h>
#include <Poco/UUIDGenerator.h>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

namespace {

using namespace arvolt;
using core::streamcore::Sample;
using core::streamcore::StreamType;
using utils::Version;

// Keeps every message the agent's logger writes.
class RecordingChannel : public Poco::Channel
{
public:
    void log(Poco::Message const& message) override
    {
        Poco::FastMutex::ScopedLock lock(mutex_);
        texts_.push_back(message.getText());
    }
    // Matches a part of any message since SetUp, as texts_ is not cleared between steps. A check
    // is therefore only meaningful for text that no earlier step of the same test could have
    // logged.
    bool contains(std::string const& text)
    {
        Poco::FastMutex::ScopedLock lock(mutex_);
        for (auto const& t : texts_)
            if (t.find(text) != std::string::npos)
                return true;
        return false;
    }

private:
    Poco::FastMutex mutex_;
    std::vector<std::string> texts_;
};

// Copies every sample pushed into one stream.
class Recorder
{
public:
    // The delegate keeps a pointer to this object, so a recorder must stay at one address while
    // subscribed. It must also be destroyed before its stream; as a local of the test body it ends
    // before TearDown runs.
    explicit Recorder(IStream& stream)
        : stream_(stream),
          subscription_(core::streamcore::Always(), Poco::delegate(this, &Recorder::onSample))
    {
        stream_.subscribe(subscription_);
    }
    ~Recorder() { stream_.unsubscribe(subscription_); }
    void onSample(core::streamcore::SubscriptionArgs& args) { samples.push_back(args.sample); }

    std::vector<Sample> samples;

private:
    IStream& stream_;
    core::streamcore::StreamSubscription subscription_;
};

class PacketForgeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Poco::File(base_.path() + "/bundles").createDirectories();
        Poco::File(base_.path() + "/codeCache").createDirectories();
        agent_ = std::make_unique<DummyArvolt>(base_.path() + "/agent", base_.path() + "/agent.log");
        channel_ = new RecordingChannel;
        // Both loggers get the recording channel before the bundle is installed, so that messages
        // from its start are captured too.
        agent_->getLogger()->setChannel(channel_);
        // The bundle framework's services log through the root logger.
        rootChannel_ = Poco::Logger::root().getChannel();
        Poco::Logger::root().setChannel(channel_);
        Poco::FileInputStream archive(PACKETFORGE_BUNDLE);
        agent_->getBundleRepo()->installBundle(archive)->start();

        auto& types = *agent_->getStreamTypeRepo();
        auto* reading = types.Add("Lab.Reading");
        // The two versions share a type name, and version 2 only appends "extra" to the entries of
        // version 1. The mapping tests rely on this: a version 1 sample and a version 2 stream are
        // related but not identical, while Lab.Other is a different type that shares only the
        // entry name "value".
        v1_ = reading->Add(Version(1, 0, 0));
        v1_->Add("value", BaseType::Double, 1).Add("unit", BaseType::String, 0);
        v2_ = reading->Add(Version(2, 0, 0));
        v2_->Add("value", BaseType::Double, 1)
            .Add("unit", BaseType::String, 0)
            .Add("extra", BaseType::Int32, 1);
        other_ = types.Add("Lab.Other")->Add(Version(1, 0, 0));
        other_->Add("value", BaseType::Double, 1);
        raw_ = types.Get("Raw").objects.back();

        auto& streams = *agent_->getStreamRepo();
        // These streams can carry packages because their type takes a string in entry 0.
        // plant.other has a Double there and serves as the output stream that must be refused.
        for (char const* name : {"pkg", "out"})
            streams.add(name, new IStream(raw_));
        streams.add("plant.line1.temp", new IStream(v1_));
        streams.add("plant.line1.v2", new IStream(v2_));
        streams.add("plant.other", new IStream(other_));
        streams.add("src.a", new IStream(v1_));
        streams.add("sink", new IStream(v2_));
        // Lies in the group named by the agent's identity, which makes it a built-in stream that
        // no package may write to.
        streams.add(agent_->getUUID() + ".Status", new IStream(v1_));
    }
    void TearDown() override
    {
        // The fixture's shared pointers go first, so they do not keep descriptors alive beyond the
        // agent's shutdown.
        services_.clear();
        agent_->shutdown();
        agent_->getLogger()->setChannel(nullptr);
        // The root logger belongs to the whole process, so the next test must find the channel it
        // had before.
        Poco::Logger::root().setChannel(rootChannel_);
    }

    // Gives a null pointer when the service cannot be initialised, which the tests for bad
    // configurations check. The null is stored in services_ as well and does no harm there, since
    // the list is only cleared.
    std::shared_ptr<ServiceDescriptor> add(std::string const& xml)
    {
        auto service = agent_->addServiceAndInit(xml);
        services_.push_back(service);
        return service;
    }
    IStream& stream(std::string const& name) { return agent_->getStreamRepo()->get(name); }

    // Fills entries 0 and 1 only, which is complete for version 1; with version 2 the entry
    // "extra" would be left unset.
    Sample reading(StreamType* type, double value, std::string const& unit)
    {
        Sample sample(type);
        sample.Set(0, 0, value);
        sample.Set(1, unit);
        return sample;
    }

    // A package from another sender with the samples under the names given.
    std::vector<char> package(Poco::UUID const& sender,
                              std::vector<std::pair<std::string, Sample>> const& samples)
    {
        // Without a callback nothing reacts to the samples, so the package is taken by the
        // explicit createPackage call at the end.
        SampleDataCacheAV cache(nullptr);
        Parcelwire_V0 header;
        sender.copyTo(reinterpret_cast<char*>(header.senderEndpoint));
        cache.setPackageHeader(new ParcelwirePackageHeader(header));
        for (auto const& entry : samples) {
            // No repository is passed, so the name need not exist as a local stream and the sample
            // goes straight to the handler. A name given twice is added twice, which lets a test
            // place two records of one stream around another record.
            auto* handler = static_cast<StreamHandlerAV*>(
                cache.addStream(entry.first, "", *entry.second.GetStreamType(), nullptr));
            handler->addSample(entry.second);
        }
        return cache.createPackage();
    }
    // Takes the bytes by value because the pair needs pointers to writable characters, and callers
    // can pass a temporary.
    void pushPackage(std::vector<char> bytes)
    {
        Sample sample(raw_);
        sample.Set(0, std::make_pair(bytes.data(), bytes.data() + bytes.size()));
        stream("pkg").pushNew(sample, CallerId());
    }

    Poco::UUID const foreign_ = Poco::UUIDGenerator::defaultGenerator().createRandom();
    // Declared before agent_ and so destroyed after it: the agent's directories and log file still
    // exist while the agent is taken down.
    arvolt::testsupport::TempDir base_; // removed with everything in it
    std::unique_ptr<DummyArvolt> agent_;
    Poco::AutoPtr<RecordingChannel> channel_;
    Poco::Channel::Ptr rootChannel_;
    std::vector<std::shared_ptr<ServiceDescriptor>> services_;
    StreamType* v1_ = nullptr;
    StreamType* v2_ = nullptr;
    StreamType* other_ = nullptr;
    StreamType* raw_ = nullptr;
};

TEST_F(PacketForgeTest, BothTypesAreRegisteredAtTheBundleVersion)
{
    auto& creators = agent_->getServiceFactory()->creators;
    for (char const* name : {"ParcelwireSerializer", "ParcelwireDeserializer"}) {
        ASSERT_EQ(creators.count(name), 1u) << name;
        // Compares the whole list, so a type registered twice fails here as well as one with
        // another version.
        EXPECT_EQ(creators[name]->versions, std::vector<Version>{Version(2, 7, 1)}) << name;
    }
}

TEST_F(PacketForgeTest, AVersionAlreadyRegisteredOnlyWarnsAndTheOtherTypeRegisters)
{
    Poco::OSP::Bundle* bundle = agent_->getBundleRepo()->get("arvolt.packetforge");
    bundle->stop();
    auto& creators = agent_->getServiceFactory()->creators;
    EXPECT_EQ(creators.count("ParcelwireDeserializer"), 0u);
    // Takes the exact name and version the bundle is about to register. The Serializer comes first
    // in the activator's name table, so finding the Deserializer afterwards shows that the loop
    // went on past the failed registration.
    agent_->getServiceFactory()->registerType<ParcelwireComponent>(
        TypeInfo{"ParcelwireSerializer", Version(2, 7, 1)});
    bundle->start();
    EXPECT_TRUE(
        channel_->contains("Service type 'ParcelwireSerializer' could not be registered. Reason: Service "
                           "type of version '2.7.1' already exists."));
    EXPECT_EQ(creators.count("ParcelwireDeserializer"), 1u);
}

TEST_F(PacketForgeTest, SerializerSendsOnePackagePerCountSamples)
{
    Recorder packages(stream("pkg"));
    ASSERT_TRUE(add(R"(<Service Name="ser" Type="ParcelwireSerializer" OutputStream="pkg">
        <Input><Subscription Stream="src.a"/><Other/></Input><Triggers Count="3"/></Service>)"));
    EXPECT_TRUE(channel_->contains("Input type 'Other' not supported"));
    for (int i = 0; i < 7; ++i)
        stream("src.a").pushNew(reading(v1_, i, "C"), CallerId());
    // Of seven samples, the third and the sixth complete a package; the seventh waits in the cache
    // and is sent only when the service ends.
    ASSERT_EQ(packages.samples.size(), 2u);
    for (std::uint32_t n = 0; n < 2; ++n) {
        std::pair<char*, char*> bytes = packages.samples[n].getTempString(0);
        std::istringstream in(std::string(bytes.first, bytes.second));
        Parcelwire_V0 header;
        SampleDataShapeHelper shapes;
        std::vector<SampleDataHelper> samples;
        // The three parts are read from one stream in the order they were written, and the samples
        // can only be read with the shapes that precede them.
        toHeader(in, header);
        toShapes(in, shapes);
        toSamples(in, shapes, samples);
        std::uint32_t const counter = header.packageCounter; // a packed field, copied before it is bound
        EXPECT_EQ(counter, n);
        Poco::UUID sender;
        sender.copyFrom(reinterpret_cast<char const*>(header.senderEndpoint));
        // No EndpointId is configured, so the sender must be the agent itself.
        EXPECT_EQ(sender, Poco::UUID(agent_->getUUID()));
        EXPECT_EQ(samples.size(), 3u);
        EXPECT_EQ(shapes.streams.at(0).name, "src.a");
    }
}

TEST_F(PacketForgeTest, OutputStreamMustCarryStrings)
{
    // Three configurations that must not yield a service: an output stream with a Double in entry
    // 0, a type name the component does not know, and an unknown mapping method.
    EXPECT_FALSE(add(R"(<Service Name="ser" Type="ParcelwireSerializer" OutputStream="plant.other">
        <Input><Subscription Stream="src.a"/></Input></Service>)"));
    EXPECT_FALSE(add(R"(<Service Name="x" Type="ParcelwireOther"/>)"));
    EXPECT_FALSE(add(
        R"(<Service Name="d" Type="ParcelwireDeserializer" InputStream="pkg"><Mappings Method="fast"/></Service>)"));
    EXPECT_TRUE(channel_->contains("Invalid mapping method: fast"));
}

TEST_F(PacketForgeTest, DeserializerDeliversByMethod)
{
    struct Case
    {
        char const* method;
        char const* target; // stream named in the package
        bool delivered;
    };
    // The package always holds a version 1 reading. The strict method refuses the version 2
    // stream, related-type accepts it but refuses Lab.Other, and entry-name accepts even Lab.Other
    // and fails only where the stream is missing. The three refused targets differ, so a warning
    // from one case cannot satisfy the check of another.
    std::vector<Case> cases{
        {"strict", "plant.line1.temp", true},     {"strict", "plant.line1.v2", false},
        {"related-type", "plant.line1.v2", true}, {"related-type", "plant.other", false},
        {"entry-name", "plant.other", true},      {"entry-name", "plant.none", false},
    };
    for (auto const& c : cases) {
        auto service =
            add(std::string("<Service Name=\"d\" Type=\"ParcelwireDeserializer\" InputStream=\"pkg\">"
                            "<Mappings Method=\"") +
                c.method + "\"/></Service>");
        ASSERT_TRUE(service) << c.method;
        // plant.none has no stream to record, so that case watches "sink" instead, which must stay
        // empty.
        Recorder target(agent_->getStreamRepo()->getPtr(c.target) ? stream(c.target) : stream("sink"));
        pushPackage(package(foreign_, {{c.target, reading(v1_, 21.5, "C")}}));
        EXPECT_EQ(target.samples.size(), c.delivered ? 1u : 0u) << c.method << " " << c.target;
        if (c.delivered)
            EXPECT_EQ(target.samples[0].GetDouble(0, 0), 21.5) << c.method << " " << c.target;
        else
            EXPECT_TRUE(channel_->contains(std::string("Stream: \"") + c.target +
                                           "\" doesn't exist locally or has incompatible type"));
        // The next case uses the name "d" again, and a deserializer left running would also read
        // its package from "pkg" and could deliver it by the wrong method.
        agent_->getServiceRepo()->remove("d");
        services_.clear();
    }
}

TEST_F(PacketForgeTest, SeparatorMappingFiltersAndDamage)
{
    ASSERT_TRUE(add(R"(<Service Name="d" Type="ParcelwireDeserializer" InputStream="pkg">
        <Mappings Method="entry-name" ForeignGroupSeparator="/"/></Service>)"));
    Recorder temp(stream("plant.line1.temp"));
    pushPackage(package(foreign_, {{"plant/line1/temp", reading(v1_, 1, "a")},
                                   {"plant/none", reading(v1_, 2, "b")},
                                   {"plant/line1/temp", reading(v1_, 3, "c")}}));
    ASSERT_EQ(temp.samples.size(), 2u) << "a record without a stream is skipped, the others go on";
    EXPECT_EQ(temp.samples[1].GetString(1), "c");
    // The warning names the stream after the separator was replaced: "plant/none" from the package
    // is looked up as "plant.none".
    EXPECT_TRUE(channel_->contains("Stream: \"plant.none\" doesn't exist locally"));

    // The agent's own packages are dropped without Filters.
    pushPackage(package(Poco::UUID(agent_->getUUID()), {{"plant/line1/temp", reading(v1_, 4, "d")}}));
    EXPECT_EQ(temp.samples.size(), 2u);

    // Three bytes cannot hold a header, whose sender id alone takes 16, so reading stops before
    // any record.
    pushPackage(std::vector<char>{1, 2, 3});
    EXPECT_TRUE(channel_->contains("Could not read header on \"pkg\" stream"));
    std::vector<char> cut = package(foreign_, {{"plant/line1/temp", reading(v1_, 5, "e")}});
    // Cutting the last three bytes leaves the header whole and damages what follows it. This gives
    // the other message, and the count of 2 below shows that the cut record was not delivered.
    cut.resize(cut.size() - 3);
    pushPackage(cut);
    EXPECT_TRUE(channel_->contains("Data corrupted on \"pkg\" stream: Malformed package: "));
    EXPECT_EQ(temp.samples.size(), 2u);
}

TEST_F(PacketForgeTest, EmptyFiltersTakeOwnPackagesAndOutputStreamTakesAll)
{
    // A Filters node without children replaces the default that drops the agent's own packages, so
    // this package from the agent itself is taken. With an output stream set, the names in the
    // package no longer choose the target: "anything" has no local stream and "BaseClientInfo"
    // would otherwise be refused.
    ASSERT_TRUE(add(R"(<Service Name="d" Type="ParcelwireDeserializer" InputStream="pkg">
        <Mappings Method="entry-name" OutputStream="sink"/><Filters/></Service>)"));
    Recorder sink(stream("sink"));
    pushPackage(package(Poco::UUID(agent_->getUUID()),
                        {{"anything", reading(v1_, 7, "x")}, {"BaseClientInfo", reading(v1_, 8, "y")}}));
    ASSERT_EQ(sink.samples.size(), 2u) << "the operator's output stream takes every record";
    EXPECT_EQ(sink.samples[1].GetDouble(0, 0), 8);
}

TEST_F(PacketForgeTest, BuiltInStreamsAreNeverTargets)
{
    ASSERT_TRUE(add(R"(<Service Name="d" Type="ParcelwireDeserializer" InputStream="pkg">
        <Mappings Method="entry-name"/></Service>)"));
    std::string const own = agent_->getUUID() + ".Status";
    Recorder status(stream(own));
    // The control in this test: its one ordinary record must arrive, which proves that the package
    // was read and that the refusals before it did not stop the rest.
    Recorder temp(stream("plant.line1.temp"));
    pushPackage(package(foreign_, {{own, reading(v1_, 1, "x")},
                                   {"BaseClientInfo", reading(v1_, 2, "y")},
                                   {"plant.line1.temp", reading(v1_, 3, "z")},
                                   // the repository finds the own stream under these names too
                                   {own + ".", reading(v1_, 4, "w")},
                                   {"BaseClientInfo.", reading(v1_, 5, "v")},
                                   {"plant..line1.temp", reading(v1_, 6, "u")}}));
    EXPECT_TRUE(status.samples.empty());
    // The single sample is the third record. The sixth, whose name has an empty group between two
    // dots, is refused with the built-in message instead of reaching this stream.
    EXPECT_EQ(temp.samples.size(), 1u);
    for (std::string const& name : {own, std::string("BaseClientInfo"), own + ".",
                                    std::string("BaseClientInfo."), std::string("plant..line1.temp")}) {
        EXPECT_TRUE(channel_->contains("Stream: \"" + name + "\" is a built-in stream of the agent")) << name;
    }
}

// Returns the XML a service writes for itself, under a root element named Service like the ones
// the tests read.
std::string written(ServiceDescriptor& service)
{
    core::serialization::XmlArchive archive("Service");
    core::serialization::NodeRef root = archive.GetRoot();
    service.serialize(root);
    std::ostringstream out;
    archive.Save(out);
    return out.str();
}

TEST_F(PacketForgeTest, WrittenNodesReadAgainBehaveTheSame)
{
    std::string const endpoint = foreign_.toString();
    auto serializer = add(
        "<Service Name=\"ser\" Type=\"ParcelwireSerializer\" OutputStream=\"pkg\" EndpointId=\"" + endpoint +
        "\"><Input><Subscription Stream=\"src.a\" Rule=\"value &gt; 1\"/>"
        "<Subscription Stream=\"plant.line1.temp\"/></Input><Triggers Count=\"5\"/></Service>");
    ASSERT_TRUE(serializer);
    std::string text = written(*serializer);
    // Searches for pieces of the text, so the order of the attributes on the service element does
    // not matter. The second subscription must close right after its stream name, so an empty Rule
    // written out would fail here.
    for (char const* part : {"OutputStream=\"pkg\"", "<Subscription Stream=\"src.a\" Rule=\"value &gt; 1\"/>",
                             "<Subscription Stream=\"plant.line1.temp\"/>", "<Triggers Count=\"5\"/>"})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    EXPECT_NE(text.find("EndpointId=\"" + endpoint + "\""), std::string::npos) << text;

    std::string const drop = Poco::UUIDGenerator::defaultGenerator().createRandom().toString();
    auto deserializer = add("<Service Name=\"d\" Type=\"ParcelwireDeserializer\" InputStream=\"pkg\">"
                            "<Mappings Method=\"strict\" OutputStream=\"sink\" ForeignGroupSeparator=\"/\"/>"
                            "<Filters><Drop EndpointId=\"" +
                            drop + "\"/></Filters></Service>");
    ASSERT_TRUE(deserializer);
    text = written(*deserializer);
    // The deserializer gets a value for each setting checked here, so a setting missing from its
    // written node shows up as a missing piece.
    for (std::string const& part :
         {std::string("InputStream=\"pkg\""), std::string("OutputStream=\"sink\""),
          std::string("Method=\"strict\""), std::string("ForeignGroupSeparator=\"/\""),
          "<Drop EndpointId=\"" + drop + "\"/>"})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
}

TEST_F(PacketForgeTest, ShutdownSendsWhatIsStillCached)
{
    Recorder packages(stream("pkg"));
    auto serializer = add(R"(<Service Name="ser" Type="ParcelwireSerializer" OutputStream="pkg">
        <Input><Subscription Stream="src.a"/></Input><Triggers Count="10"/></Service>)");
    ASSERT_TRUE(serializer);
    stream("src.a").pushNew(reading(v1_, 1, "C"), CallerId());
    stream("src.a").pushNew(reading(v1_, 2, "C"), CallerId());
    // Two samples are below the count of ten, so nothing may have been sent yet and the package
    // found later can only come from the shutdown.
    EXPECT_TRUE(packages.samples.empty());
    agent_->getServiceRepo()->remove("ser");
    services_.clear();
    // The repository, services_ and this local pointer each held the service. With the last of the
    // test's references gone, nothing here keeps the serializer from sending its remainder.
    serializer.reset();
    ASSERT_EQ(packages.samples.size(), 1u);
    stream("src.a").pushNew(reading(v1_, 3, "C"), CallerId());
    EXPECT_EQ(packages.samples.size(), 1u) << "the subscriptions ended";
}

} // namespace
