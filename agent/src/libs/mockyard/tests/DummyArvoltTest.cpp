/*
 * Checks the dummy agent from service creation to status reports and clean-up. registerProbe puts
 * a ProbeCreator into an agent's factory under the type "Probe"; XML naming that type then yields
 * a ProbeService, whose "Start" method sets the status that a ServiceStatusSubscriber sees. The
 * fixture gives each test a temporary folder of its own for the agent's files and logs.
 */
#include <arvolt/mockyard/DummyArvolt.h>
#include <arvolt/mockyard/ServiceStatusSubscriber.h>
#include <arvolt/service/Factory.h>
#include <arvolt/service/MemberRepository.h>
#include <arvolt/service/Method.h>
#include <arvolt/service/Service.h>
#include <arvolt/service/ServiceArgs.h>
#include <arvolt/service/ServiceDescriptor.h>
#include <arvolt/service/ServiceRepository.h>
#include <arvolt/service/ServiceStatusHelper.h>
#include <arvolt/testsupport/Files.h>
#include <arvolt/utils/VersionedCollection.h>

#include <Poco/File.h>
#include <Poco/FileStream.h>
#include <Poco/StreamCopier.h>
#include <Poco/TemporaryFile.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

using arvolt::DummyArvolt;
using arvolt::testsupport::readFile;

// A service whose parameterless method "Start" reports it active.
class ProbeService : public arvolt::Service
{
public:
    using arvolt::Service::Service;

    void setMembers(arvolt::MemberRepository& members,
                    arvolt::core::streamcore::StreamTypeRepository const&) override
    {
        members.addMethod(std::make_unique<StartMethod>());
    }
    void init(INode const& node, arvolt::ServiceArgs const& args) override
    {
        // The type "Probe" and the node's name identify the status; the subscriber in the test
        // must pass the same two to find it.
        _status.init(*args.streamRepository, "Probe",
                     arvolt::core::serialization::NodeRef(node)["Name"].GetValue());
        // Reports inactive from the beginning, so there is a status to read before "Start" is
        // called.
        _status.setStatus(false, 0, "");
    }

private:
    class StartMethod : public arvolt::Method
    {
    public:
        StartMethod()
            : Method("Start", arvolt::ParamViewCollection<StreamType>(),
                     arvolt::ParamViewCollection<StreamType>())
        {
        }
        std::unique_ptr<Method> clone() const override { return std::make_unique<StartMethod>(*this); }

    protected:
        void executeImpl(arvolt::Service& service, StreamGroup&, Inputs const&, Outputs const&) const override
        {
            // The cast holds because ProbeService adds this method only to its own members. As a
            // nested class, StartMethod may use the private `_status`.
            static_cast<ProbeService&>(service)._status.setStatus(true, 0, "");
        }
    };

    arvolt::ServiceStatusHelper _status;
};

class ProbeCreator : public arvolt::ICreator<arvolt::Service>
{
public:
    arvolt::Service* create(Poco::Logger& logger) override { return new ProbeService(logger); }
};

// A base folder with the bundle and code-cache folders the agent expects beside it.
struct DummyArvoltTest : ::testing::Test
{
    Poco::TemporaryFile base;
    std::string basePath;

    void SetUp() override
    {
        // TemporaryFile only picks a name, so the folder has to be made here; it is removed with
        // its content when the fixture is destroyed.
        base.createDirectories();
        Poco::File(base.path() + "/bundles").createDirectories();
        Poco::File(base.path() + "/codeCache").createDirectories();
        // This names an entry inside the folder, which makes "bundles" and "codeCache" its
        // siblings.
        basePath = base.path() + "/test";
    }

    std::string logFile(std::string const& name) const { return base.path() + "/" + name; }

    static void registerProbe(DummyArvolt& agent)
    {
        // A reference, so the collection assigned next ends up in the factory itself.
        auto& creators = agent.getServiceFactory()->creators["Probe"];
        creators = std::make_shared<arvolt::utils::VersionedCollection<arvolt::ICreator<arvolt::Service>>>();
        creators->collectionName = "Probe";
        creators->Add(new ProbeCreator, arvolt::utils::Version(1, 0, 0));
    }
};

TEST_F(DummyArvoltTest, RunsAServiceCallsItsMethodAndSeesItsStatus)
{
    DummyArvolt agent(basePath, logFile("agent.log"));
    registerProbe(agent);
    std::shared_ptr<arvolt::ServiceDescriptor> probe =
        agent.addServiceAndInit("<Service Name=\"probe\" Type=\"Probe\"/>");
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->name(), "probe");

    // Subscribing before "Start" is called lets the change be pushed to this object.
    arvolt::testHelper::ServiceStatusSubscriber status(agent.getStreamRepo(), "Probe", "probe");
    // The latest status is inactive and a zero time-out leaves no time for another, so this
    // returns false without blocking.
    EXPECT_FALSE(status.wait(true, 0));
    arvolt::executeVoidMethodOnce(*agent.getServiceRepo(), "probe", "Start");
    // If the active status is already in the stream it is read from there; otherwise up to 30
    // seconds remain for it to arrive.
    EXPECT_TRUE(status.wait(true, 30000));
    EXPECT_TRUE(status.getServiceStatus());

    try {
        arvolt::executeVoidMethodOnce(*agent.getServiceRepo(), "nope", "Start");
        FAIL() << "no exception";
    } catch (std::runtime_error const& e) {
        EXPECT_EQ(std::string(e.what()), "Service with name nope not found.");
    }
}

TEST_F(DummyArvoltTest, AServiceThatCannotBeMadeGivesNothingAndALogLine)
{
    DummyArvolt agent(basePath, logFile("agent.log"));
    // The inputs are an unknown type, text that is no XML, an empty string and a service without a
    // name. Each has to give a null pointer and not an exception.
    for (std::string const& xml :
         {std::string("<Service Name=\"x\" Type=\"Unknown\"/>"), std::string("not xml"), std::string(""),
          std::string("<Service Type=\"Probe\"/>")}) {
        EXPECT_FALSE(agent.addServiceAndInit(xml)) << xml;
    }
    agent.shutdown();
    // Looks just for the type's name, so the wording of the log message is free to change.
    EXPECT_NE(readFile(logFile("agent.log")).find("Unknown"), std::string::npos);
}

TEST_F(DummyArvoltTest, EachAgentHasItsOwnIdentityAndConfigurationFile)
{
    std::string firstFile;
    {
        // The inner block ends both agents before the last check, which is why the path is copied
        // to `firstFile`.
        DummyArvolt first(basePath, logFile("first.log"));
        DummyArvolt second(basePath, logFile("second.log"));
        EXPECT_NE(first.getUUID(), second.getUUID());
        // Both agents get the same base path, so they must derive distinct file names from it.
        EXPECT_NE(first.path(), second.path());
        firstFile = first.path();
        std::string const config = readFile(first.path());
        EXPECT_EQ(config.size(), 266u);
        // Equal content shows that the files do not carry the agents' differing UUIDs.
        EXPECT_EQ(config, readFile(second.path()));
        // With start position 0, rfind can match only at the beginning, which makes this a prefix
        // test.
        EXPECT_EQ(config.rfind("<?xml version='1.0' encoding='utf-8' ?><GlobalConfig>", 0), 0u);
    }
    // The configuration file has to disappear together with its agent.
    EXPECT_FALSE(Poco::File(firstFile).exists());
}

} // namespace
