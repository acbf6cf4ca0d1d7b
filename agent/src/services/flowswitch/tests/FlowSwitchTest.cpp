/*
 * Runs the route-switching service inside a temporary agent and checks it from outside: through
 * its two methods, the agent's service repository, the XML it serializes and the log. The fixture
 * starts two bundles and configures one service with a named and an unnamed route. call() pushes a
 * text into a fresh input stream, runs a method synchronously and reads the result sample, while
 * written() returns the configuration as the service would save it. The recorded log texts are
 * shared between threads and therefore locked.
 */
#include <arvolt/mockyard/DummyArvolt.h>
#include <arvolt/plugbay/BundleRepository.h>
#include <arvolt/serialization/NodeRef.h>
#include <arvolt/serialization/XmlArchive.h>
#include <arvolt/service/ExecutionObject.h>
#include <arvolt/service/Factory.h>
#include <arvolt/service/MethodDescriptor.h>
#include <arvolt/service/ServiceDescriptor.h>
#include <arvolt/service/ServiceRepository.h>
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>
#include <arvolt/testsupport/TempDir.h>
#include <arvolt/testsupport/WaitUntil.h>

#include <Poco/AutoPtr.h>
#include <Poco/Channel.h>
#include <Poco/File.h>
#include <Poco/FileStream.h>
#include <Poco/Logger.h>
#include <Poco/Message.h>
#include <Poco/Mutex.h>
#include <Poco/OSP/Bundle.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <sstream>
#include <thread>

namespace {

using namespace arvolt;
using core::streamcore::Sample;
using core::streamcore::StreamType;
using utils::Version;

class RecordingChannel : public Poco::Channel
{
public:
    // Messages can come from a thread other than the test's own, as with the writer thread further
    // down, so the list is locked here and in both readers.
    void log(Poco::Message const& message) override
    {
        Poco::FastMutex::ScopedLock lock(mutex_);
        texts_.push_back(message.getText());
    }
    // Searches within single messages; a text that is spread over two of them is not found.
    bool contains(std::string const& text)
    {
        Poco::FastMutex::ScopedLock lock(mutex_);
        for (auto const& t : texts_)
            if (t.find(text) != std::string::npos)
                return true;
        return false;
    }

    std::string all()
    {
        Poco::FastMutex::ScopedLock lock(mutex_);
        std::string joined;
        for (auto const& t : texts_)
            joined += t + "\n";
        return joined;
    }

private:
    Poco::FastMutex mutex_;
    std::vector<std::string> texts_;
};

// What a method left in its output stream. After a successful routeAdd the message is the name of
// the new route, after a successful routeRemove it is "Success", and after a failure it gives the
// reason.
struct Result
{
    bool status;
    std::string message;
};

class FlowSwitchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Poco::File(base_.path() + "/bundles").createDirectories();
        Poco::File(base_.path() + "/codeCache").createDirectories();
        agent_ = std::make_unique<DummyArvolt>(base_.path() + "/agent", base_.path() + "/agent.log");
        channel_ = new RecordingChannel;
        agent_->getLogger()->setChannel(channel_);
        agent_->getLogger()->setLevel(Poco::Message::PRIO_INFORMATION);
        // Both bundles have to be started before the service is added, because its configured
        // routes need their type registered by then.
        for (char const* path : {FLOWSWITCH_BUNDLE, PACKETFORGE_BUNDLE}) {
            Poco::FileInputStream archive(path);
            agent_->getBundleRepo()->installBundle(archive)->start();
        }
        // The second route has a different element name and no Name, so it covers the generated
        // name too.
        switch_ = agent_->addServiceAndInit(R"(<Service Name="fs" Type="FlowSwitch"><Routes>
            <Route Name="r1" Type="ParcelwireDeserializer"/><Other Type="ParcelwireDeserializer"/>
            </Routes></Service>)");
        ASSERT_TRUE(switch_) << channel_->all();
    }
    void TearDown() override
    {
        // The descriptor is released before the agent shuts down. The channel is detached last, so
        // messages logged during the shutdown still reach it.
        switch_.reset();
        agent_->shutdown();
        agent_->getLogger()->setChannel(nullptr);
    }

    StreamType* type(std::string const& name)
    {
        return agent_->getStreamTypeRepo()->Get(name).Get(Version(1, 0, 0));
    }
    bool exists(std::string const& name)
    {
        // A missing service may show as an exception or as an expired pointer; both count as
        // absent.
        try {
            return !agent_->getServiceRepo()->service(name).expired();
        } catch (std::exception const&) {
            return false;
        }
    }

    // Runs one method with a single text entry as its input. "routeAdd" selects
    // FlowSwitch.RouteAdd and FlowSwitch.RouteAddResult, any other method name the RouteRemove
    // pair. Without an output stream the returned Result is a failure with "(no result)" whatever
    // the method did, so such callers have to look at the log.
    Result call(std::string const& method, std::string const& entry, std::string const& value,
                bool withOutput = true)
    {
        std::string const base = method == "routeAdd" ? "FlowSwitch.RouteAdd" : "FlowSwitch.RouteRemove";
        HistoryStream input(type(base), 1);
        HistoryStream output(type(base + "Result"), 1);
        Sample sample(input.streamType());
        sample.Set(sample.EntryId(entry), value);
        input.pushNew(sample, CallerId());
        auto execution = switch_->method(method).execute().withInputParam(input);
        if (withOutput)
            execution.withOutputParam(output);
        execution.synchronously();
        if (output.empty())
            return {false, "(no result)"};
        Sample const latest = output.getLatest();
        return {latest.GetBool(latest.EntryId("Status"), 0),
                latest.GetString(latest.EntryId("ErrorMessage"))};
    }

    std::string written() { return written(*switch_); }

    // Starts from a fresh archive with a bare Service root, so the text holds just what the
    // service itself writes.
    static std::string written(ServiceDescriptor& service)
    {
        core::serialization::XmlArchive archive("Service");
        core::serialization::NodeRef root = archive.GetRoot();
        service.serialize(root);
        std::ostringstream out;
        archive.Save(out);
        return out.str();
    }

    // The name of the route that was configured without one.
    static std::string generatedName(std::string const& text)
    {
        // The underscore belongs to the marker: it tells a generated name from the plain type
        // name. The first match is taken, so the text should contain one generated name.
        std::string const marker = "Name=\"ParcelwireDeserializer_";
        std::size_t const start = text.find(marker);
        if (start == std::string::npos)
            return "";
        // Skips the six characters of Name=" to reach the value, which ends before the next quote:
        // Name="ParcelwireDeserializer_ab" gives ParcelwireDeserializer_ab.
        std::size_t const from = start + 6;
        return text.substr(from, text.find('"', from) - from);
    }

    arvolt::testsupport::TempDir base_; // removed with everything in it
    std::unique_ptr<DummyArvolt> agent_;
    Poco::AutoPtr<RecordingChannel> channel_;
    std::shared_ptr<ServiceDescriptor> switch_;
};

TEST_F(FlowSwitchTest, TheBundleRegistersTheTypeUnderItsName)
{
    auto& creators = agent_->getServiceFactory()->creators;
    // Asserted rather than expected, since the next line dereferences the entry and needs it to
    // exist.
    ASSERT_EQ(creators.count("FlowSwitch"), 1u);
    EXPECT_EQ(creators["FlowSwitch"]->versions, std::vector<Version>{Version(2, 7, 1)});
    for (char const* name : {"FlowSwitch.RouteAdd", "FlowSwitch.RouteAddResult", "FlowSwitch.RouteRemove",
                             "FlowSwitch.RouteRemoveResult"})
        EXPECT_NE(agent_->getStreamTypeRepo()->GetPtr(name), nullptr) << name;
}

TEST_F(FlowSwitchTest, ConfiguredRoutesRunAsServices)
{
    EXPECT_TRUE(exists("r1"));
    EXPECT_TRUE(channel_->contains("Route \"r1\" of type \"ParcelwireDeserializer\" created"));
    std::string const text = written();
    EXPECT_NE(text.find("<Routes>"), std::string::npos) << text;
    EXPECT_NE(text.find("Name=\"r1\""), std::string::npos) << text;
    EXPECT_NE(text.find("Name=\"ParcelwireDeserializer_"), std::string::npos) << text;
}

TEST_F(FlowSwitchTest, RouteAddAndRemoveThroughTheMethods)
{
    Result added = call("routeAdd", "Config", R"(<Service Type="ParcelwireDeserializer"/>)");
    ASSERT_TRUE(added.status) << added.message;
    // rfind with position 0 can match at the start only, so this checks the prefix and not just
    // that the text occurs somewhere.
    EXPECT_EQ(added.message.rfind("ParcelwireDeserializer_", 0), 0u) << added.message;
    EXPECT_TRUE(exists(added.message));
    EXPECT_NE(written().find("Name=\"" + added.message + "\""), std::string::npos);

    struct Case
    {
        char const* method;
        char const* entry;
        std::string value;
        bool status;
        std::string message;
    };
    // The order matters, as the cases share one service: the second removes "r1", which is why the
    // third, with the same input, has to fail. An empty message means that the text is not
    // compared, as for the malformed XML of the last case.
    std::vector<Case> cases{
        {"routeRemove", "Name", "nope", false, "\"nope\" not found"},
        {"routeRemove", "Name", "r1", true, "Success"},
        {"routeRemove", "Name", "r1", false, "\"r1\" not found"},
        {"routeAdd", "Config", "<Service", false, ""},
    };
    for (auto const& c : cases) {
        Result result = call(c.method, c.entry, c.value);
        EXPECT_EQ(result.status, c.status) << c.method << " " << c.value;
        if (!c.message.empty()) {
            EXPECT_EQ(result.message, c.message) << c.method << " " << c.value;
        }
    }
    // The removal has to show in the repository, in the log and in the written configuration
    // alike.
    EXPECT_FALSE(exists("r1"));
    EXPECT_TRUE(channel_->contains("Route \"r1\" of type \"ParcelwireDeserializer\" removed"));
    EXPECT_EQ(written().find("Name=\"r1\""), std::string::npos);
}

TEST_F(FlowSwitchTest, FailureWithoutOutputIsLogged)
{
    call("routeRemove", "Name", "ghost", false);
    EXPECT_TRUE(channel_->contains("FlowSwitch.routeRemove failed: \"ghost\" not found"));
    // "r1" is already taken by a configured route, so adding it again fails. The reason after the
    // colon is left open.
    call("routeAdd", "Config", "<Service Name=\"r1\" Type=\"ParcelwireDeserializer\"/>", false);
    EXPECT_TRUE(channel_->contains("FlowSwitch.routeAdd failed: ")) << channel_->all();
}

TEST_F(FlowSwitchTest, WrittenRoutesAreReadBackByANewInstance)
{
    // This route gets an explicit name so that the configured unnamed route remains the only one
    // with a generated name, which generatedName() relies on.
    Result added = call("routeAdd", "Config", R"(<Service Name="byMethod" Type="ParcelwireDeserializer"/>)");
    ASSERT_TRUE(added.status) << added.message;
    std::string const text = written();
    std::string const generated = generatedName(text);
    ASSERT_FALSE(generated.empty()) << text;

    // The names have to be free again before the second instance creates its routes, since a name
    // in use makes an addition fail. This also shows that configured, generated and method-added
    // routes can all be removed by name.
    for (std::string const& name : {std::string("r1"), generated, std::string("byMethod")}) {
        ASSERT_TRUE(call("routeRemove", "Name", name).status) << name;
        EXPECT_FALSE(exists(name)) << name;
    }

    std::istringstream in(text);
    core::serialization::XmlArchive archive(in);
    core::serialization::NodeRef root = archive.GetRoot();
    // The written text lacks the service's own Name and Type, so they are added to make it a
    // complete configuration. The name differs from "fs" because the first instance is still
    // there.
    root.AddNode("Name", 2).SetValue("fs2");
    root.AddNode("Type", 2).SetValue("FlowSwitch");
    std::ostringstream config;
    archive.Save(config);
    std::shared_ptr<ServiceDescriptor> second = agent_->addServiceAndInit(config.str());
    ASSERT_TRUE(second) << channel_->all();
    for (std::string const& name : {std::string("r1"), generated, std::string("byMethod")})
        EXPECT_TRUE(exists(name)) << name;
    // Writing once more shows that the generated name was taken over as it stood and not replaced
    // by a new one.
    std::string const again = written(*second);
    for (std::string const& name : {std::string("r1"), generated, std::string("byMethod")})
        EXPECT_NE(again.find("Name=\"" + name + "\""), std::string::npos) << again;
}

TEST_F(FlowSwitchTest, SerializeMayRunWhileRoutesAreAdded)
{
    // Both variables cross threads: the test sets the stop flag that the writer polls, and the
    // writer counts finished writes for the test to wait on.
    std::atomic<bool> done{false};
    std::atomic<int> writes{0};
    std::thread writer([&] {
        while (!done) {
            written();
            ++writes;
        }
    });
    // The writer is under way before the first route is added.
    ASSERT_TRUE(arvolt::testsupport::waitUntil([&] { return writes.load() > 0; }));
    std::vector<std::string> names;
    for (int i = 0; i < 20; ++i) {
        Result added = call("routeAdd", "Config", R"(<Service Type="ParcelwireDeserializer"/>)");
        EXPECT_TRUE(added.status) << added.message;
        names.push_back(added.message);
    }
    // Joining before the final check means that no other write is running; this text must then
    // contain the names of all twenty added routes.
    done = true;
    writer.join();
    std::string const text = written();
    for (std::string const& name : names)
        EXPECT_NE(text.find("Name=\"" + name + "\""), std::string::npos) << name;
}

TEST_F(FlowSwitchTest, RouteRemovedBehindItsBackIsWarnedAtSerialize)
{
    // Removes the service directly from the repository, so the switch still lists "r1" when it
    // serializes. It has to warn about that route and go on with the next one instead of giving
    // up.
    agent_->getServiceRepo()->remove("r1");
    std::string const text = written();
    EXPECT_TRUE(channel_->contains("Route \"r1\" not found"));
    EXPECT_NE(text.find("Name=\"ParcelwireDeserializer_"), std::string::npos) << "the other route is written";
}

} // namespace
