/*
 * Drives a ServiceRepository through the life of its services: creation from XML nodes, loading
 * and writing back a configuration section, re-initialising, removal and destruction. The
 * fixture's add() parses one node and passes it to addServiceAndInit; the recording services leave
 * their steps in the agent's journal, which the tests compare with the expected order. Failures
 * are checked by the exception, or by the captured log where the repository has to carry on. Tests
 * that need special behaviour in init or serialize define their own service and creator and put
 * them into the factory directly.
 */
#include "ServiceFixture.h"

#include <arvolt/testsupport/LogCapture.h>

#include <arvolt/serialization/XmlArchive.h>
#include <arvolt/service/ExecutionObject.h>
#include <arvolt/service/ServiceDescriptor.h>
#include <arvolt/service/ServiceExceptions.h>
#include <arvolt/service/ServiceRepository.h>

#include <Poco/AutoPtr.h>
#include <Poco/Channel.h>
#include <Poco/Message.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

using arvolt::ServiceDescriptor;
using arvolt::ServiceRepository;
using arvolt::core::serialization::NodeRef;
using arvolt::core::serialization::XmlArchive;

using servicetest::HistoryStream;
using servicetest::StreamGroup;
using servicetest::StreamRepository;
using servicetest::StreamType;
using servicetest::StreamTypeRepository;
using servicetest::Version;

namespace {

// The input stream ends with this function, so the archive must have read it all in its
// constructor. Callers keep the archive in a variable for as long as they use its root node.
std::unique_ptr<XmlArchive> parse(std::string const& xml)
{
    std::istringstream in(xml);
    return std::make_unique<XmlArchive>(in);
}

struct ServiceRepositoryTest : ::testing::Test
{
    servicetest::Agent agent;
    arvolt::testsupport::CapturingChannel::Ptr channel{new arvolt::testsupport::CapturingChannel};
    // Declared after agent and therefore destroyed before it: services that end here still write
    // to the agent's journal.
    std::unique_ptr<ServiceRepository> services;

    ServiceRepositoryTest()
    {
        // Poco keeps the logger beyond a single test, so each fixture installs its own channel and
        // sees only its own messages. The level lets information and anything more severe through.
        agent.logger.setChannel(channel);
        agent.logger.setLevel(Poco::Message::PRIO_INFORMATION);
        services = std::make_unique<ServiceRepository>(agent.logger);
        agent.registerType("Ticker", Version(1, 0, 0));
        agent.registerType("Ticker", Version(1, 1, 0));
    }

    // Compares whole messages; a text that is only part of a logged line does not count.
    bool logged(std::string const& text) const
    {
        auto const texts = channel->texts();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }

    // Returns shared ownership, so a test that keeps the result also keeps the descriptor alive
    // after the repository has let go of it. The parsed document ends with this call, so a service
    // has to copy whatever it needs later. Exceptions from the creation reach the test unchanged.
    std::shared_ptr<ServiceDescriptor> add(std::string const& xml)
    {
        auto const document = parse(xml);
        return services->addServiceAndInit(document->GetRoot(), agent.args(services.get())).lock();
    }

    std::string saved()
    {
        // A fresh document for each call, so the text holds just what the repository wrote.
        XmlArchive out("ServiceRepository");
        arvolt::core::serialization::Serializer<NodeRef>().Serialize(out.GetRoot(), *services,
                                                                     arvolt::core::serialization::Optional(),
                                                                     arvolt::core::serialization::Ignore());
        std::ostringstream text;
        out.Save(text);
        return text.str();
    }
};

} // namespace

TEST_F(ServiceRepositoryTest, CreatesTheNewestVersionInOrderWithMemberGroupAndStatusStream)
{
    // No version is given, so the newest of 1.0.0 and 1.1.0 is taken, as the creator's tag in the
    // journal confirms.
    std::shared_ptr<ServiceDescriptor> const ticker = add("<Service Name='T1' Type='Ticker'/>");
    ASSERT_TRUE(ticker);
    // The order matters to services: the accessor is there before preInit, and the members are
    // published before init, which can already use them.
    EXPECT_EQ(agent.steps(), (std::vector<std::string>{"create:1.1.0:ServiceTest", "?:setStateAccessor",
                                                       "T1:preInit", "T1:setMembers", "T1:init"}));
    EXPECT_EQ(ticker->name(), "T1");
    EXPECT_EQ(ticker->typeName(), "Ticker");
    EXPECT_EQ(ticker->typeInfo().version, Version(1, 1, 0));
    EXPECT_TRUE(ticker->initialised());
    // The state accessor given to a service is its own descriptor.
    EXPECT_EQ(static_cast<servicetest::RecordingService&>(ticker->service()).accessor_, ticker.get());
    EXPECT_EQ(ticker->memberGroupPath(), "T1");
    EXPECT_EQ(ticker->memberGroup().lock().get(), agent.streams.GetGroupPtr("T1"));
    EXPECT_NE(agent.streams.getPtr<HistoryStream>("T1.Out"), nullptr);
    auto* status = agent.streams.getPtr<HistoryStream>(agent.statusPath("Ticker", "T1"));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->streamType()->GetVersion(), Version(2, 0, 0));
    EXPECT_EQ(status->maxSize(), 1u);

    EXPECT_EQ(services->service("T1").lock(), ticker);
    // The entry proves that the method received both the right service and that service's member
    // group.
    ticker->method("Touch").execute().synchronously();
    EXPECT_EQ(agent.steps().back(), "T1:Touch:T1");

    // Name, Type and Version may be child elements instead of attributes. A given version is
    // matched exactly: 1.0.0 is used although 1.1.0 exists.
    std::shared_ptr<ServiceDescriptor> const exact = add("<Service><Name>T0</Name><Type>Ticker</Type>"
                                                         "<Version>1.0.0</Version></Service>");
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->typeInfo().version, Version(1, 0, 0));
    auto const all = services->services();
    ASSERT_EQ(all.size(), 2u);
    // The list follows creation, not the alphabet: T1 was made first and stays ahead of T0.
    EXPECT_EQ(all[0].lock(), ticker);
    EXPECT_EQ(all[1].lock(), exact);
}

TEST_F(ServiceRepositoryTest, RefusedCreationsChangeNothing)
{
    ASSERT_TRUE(add("<Service Name='T1' Type='Ticker'/>"));
    struct Case
    {
        std::string xml;
        std::string text;
    };
    // Each case breaks one condition: a name in use, an unknown type, a missing type, a missing
    // name, and a version that is neither 1.0.0 nor 1.1.0. The messages are compared in full.
    std::vector<Case> const cases{
        {"<Service Name='T1' Type='Ticker'/>", "Service 'T1' already exists."},
        {"<Service Name='T2' Type='Clock'/>", "Service type 'Clock' is not registered."},
        {"<Service Name='T2'/>", "Value at position 'Service/Type' broke rule 'Is mandatory'."},
        {"<Service Type='Ticker'/>", "Value at position 'Service/Name' broke rule 'Is mandatory'."},
        {"<Service Name='T2' Type='Ticker' Version='3.0.0'/>",
         "Version 3.0.0 does not exist in the collection Ticker"},
    };
    for (Case const& c : cases) {
        try {
            add(c.xml);
            ADD_FAILURE() << c.xml << " was created";
        } catch (std::exception const& e) {
            EXPECT_EQ(e.what(), c.text) << c.xml;
        }
    }
    // Only the T1 from the start remains; the refused attempts at T2 left neither a descriptor nor
    // a member group.
    EXPECT_EQ(services->services().size(), 1u);
    EXPECT_EQ(agent.streams.GetGroupPtr("T2"), nullptr);
    try {
        services->service("T2");
        FAIL() << "an unknown service was found";
    } catch (arvolt::ServiceNotFoundException const& e) {
        EXPECT_STREQ(e.what(), "Could not find service with name 'T2'.");
    }
    EXPECT_THROW(services->remove("T2"), arvolt::ServiceNotFoundException);

    arvolt::ServiceArgs noStreams = agent.args(services.get());
    // args() fills in the agent's streams, so the copy is changed to get a null stream repository.
    // This is refused with an exception of its own kind, not with a creation error about the
    // service.
    noStreams.streamRepository = nullptr;
    auto const document = parse("<Service Name='T3' Type='Ticker'/>");
    EXPECT_THROW(services->addServiceAndInit(document->GetRoot(), noStreams), std::invalid_argument);
    // The name is free again after each failure.
    EXPECT_TRUE(add("<Service Name='T3' Type='Ticker'/>"));
}

TEST_F(ServiceRepositoryTest, AFailingStepShutsTheHalfMadeServiceDownAndRethrows)
{
    // Shutdown fails as well in every round. The caller must still get the error of the step, for
    // instance "preInit failed", and not the later "shutdown failed" from the cleanup.
    for (std::string const step : {"preInit", "setMembers", "init"}) {
        agent.journal.steps.clear();
        try {
            add("<Service Name='Bad' Type='Ticker' FailIn='" + step + "' FailShutdown='1'/>");
            ADD_FAILURE() << step;
        } catch (std::runtime_error const& e) {
            EXPECT_EQ(e.what(), step + " failed");
        }
        auto const steps = agent.steps();
        ASSERT_GE(steps.size(), 2u);
        // Shutdown is called even if init was never reached. With FailIn set to "preInit" the
        // journal ends in "Bad:preInit", "Bad:shutdown", "Bad:destroyed"; destruction comes last
        // because the repository keeps nothing of the service.
        EXPECT_EQ(steps[steps.size() - 2], "Bad:shutdown") << step;
        EXPECT_EQ(steps.back(), "Bad:destroyed") << step;
        EXPECT_THROW(services->service("Bad"), arvolt::ServiceNotFoundException);
    }
    // The failed rounds gave the name back, so a node without the switches succeeds under it.
    EXPECT_TRUE(add("<Service Name='Bad' Type='Ticker'/>"));
}

TEST_F(ServiceRepositoryTest, TheSectionSkipsFailingServicesAndIsWrittenBackAlone)
{
    // The element names under Services carry no meaning for creation: Other yields a service just
    // as Service does, and Broken fails because of its type Clock.
    auto const config =
        parse("<ServiceRepository><Services>"
              "<Service Name='A' Type='Ticker' Interval='5'><Routes><Route To='x'>r1</Route></Routes>"
              "</Service>"
              "<Broken Name='B' Type='Clock'/>"
              "<Other Name='C' Type='Ticker' Version='1.0.0'/>"
              "</Services></ServiceRepository>");
    // Unlike addServiceAndInit, this does not throw for a single bad service: the failure of B is
    // logged and C, which follows it, is still created.
    services->addAndInit(config->GetRoot(), agent.args(services.get()));
    auto const all = services->services();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].lock()->name(), "A");
    EXPECT_EQ(all[1].lock()->name(), "C");
    EXPECT_TRUE(logged("Could not create service 'B'. Reason: Service type 'Clock' is not registered."));

    ASSERT_TRUE(add("<Service Name='Direct' Type='Ticker'/>")); // not part of the configuration
    std::string const text = saved();
    // Attributes and nested elements the repository does not use itself, such as Interval and
    // Routes, have to survive the round trip.
    EXPECT_NE(text.find("<Service Name=\"A\" Type=\"Ticker\" Interval=\"5\">"), std::string::npos) << text;
    EXPECT_NE(text.find("<Route To=\"x\">r1</Route>"), std::string::npos) << text;
    // C was read from an element called Other and is written as Service. Its explicit version is
    // kept.
    EXPECT_NE(text.find("<Service Name=\"C\" Type=\"Ticker\" Version=\"1.0.0\""), std::string::npos) << text;
    EXPECT_EQ(text.find("Direct"), std::string::npos) << text;

    // What was written reads back into the same services.
    std::istringstream in(text);
    XmlArchive again(in);
    // A separate agent with its own factory and streams, so nothing left from the first repository
    // can help the second one. It is declared before reread because its journal must outlive those
    // services.
    servicetest::Agent other;
    other.registerType("Ticker", Version(1, 0, 0));
    other.registerType("Ticker", Version(1, 1, 0));
    ServiceRepository reread(other.logger);
    reread.addAndInit(again.GetRoot(), other.args(&reread));
    ASSERT_EQ(reread.services().size(), 2u);
    // The version had to travel in the text: without it C would come back as 1.1.0, the newest.
    EXPECT_EQ(reread.service("C").lock()->typeInfo().version, Version(1, 0, 0));
}

TEST_F(ServiceRepositoryTest, RemoveShutsDownAndKeepsTheMemberStreams)
{
    // Holding the descriptor separates two events that otherwise coincide: remove() ends the
    // service with "R:shutdown", and "R:destroyed" follows only when held is reset.
    std::shared_ptr<ServiceDescriptor> held = add("<Service Name='R' Type='Ticker' FailShutdown='1'/>");
    ASSERT_TRUE(held);
    // A method descriptor does not keep its service alive. It still runs while held exists and
    // throws from execute() afterwards.
    arvolt::MethodDescriptor const touch = held->method("Touch");
    auto* out = agent.streams.getPtr<HistoryStream>("R.Out");
    services->remove("R");
    EXPECT_EQ(agent.steps().back(), "R:shutdown");
    EXPECT_THROW(services->service("R"), arvolt::ServiceNotFoundException);
    touch.execute().synchronously(); // still held by this test
    held.reset();
    EXPECT_EQ(agent.steps().back(), "R:destroyed");
    EXPECT_THROW(touch.execute(), arvolt::ServiceNotFoundException);
    // The same address as before: the streams belong to the stream repository, so removing the
    // service neither deletes nor replaces them.
    EXPECT_EQ(agent.streams.getPtr<HistoryStream>("R.Out"), out);
    // Nothing of the instance holds its member group any more: only the repository and this lock.
    EXPECT_EQ(agent.streams.group("R").lock().use_count(), 2);
    // The throwing shutdown did not stop the removal; its reason ends up in the log only.
    EXPECT_TRUE(logged("Could not shut down service 'R'. Reason: shutdown failed"));
}

TEST_F(ServiceRepositoryTest, ReinitialisingRunsPreInitAndInitAgain)
{
    std::shared_ptr<ServiceDescriptor> const ticker = add("<Service Name='T' Type='Ticker' Interval='1'/>");
    agent.journal.steps.clear();
    auto const changed = parse("<Service Name='T' Type='Ticker' Interval='2'/>");
    // Works on the existing instance: nothing is created, and setMembers is not repeated, so the
    // stream and the method are not published twice.
    ticker->init(changed->GetRoot(), agent.args(services.get()));
    EXPECT_EQ(agent.steps(), (std::vector<std::string>{"T:preInit", "T:init"}));
    XmlArchive out("Service");
    NodeRef root = out.GetRoot();
    ticker->serialize(root);
    // The new node replaces the configuration kept from the creation, whose Interval was 1.
    EXPECT_EQ(root["Interval"].GetValue(), "2");
    EXPECT_EQ(root["Name"].GetValue(), "T");
    // Name, Type and Interval. No Version is added, since the node gave none and the newest was
    // picked.
    EXPECT_EQ(root.GetNodes().size(), 3u);
}

TEST_F(ServiceRepositoryTest, DestructionShutsDownNewestFirstThenReleases)
{
    // The returned pointers are dropped, so the repository is the last owner and the destructors
    // run inside reset().
    add("<Service Name='A' Type='Ticker'/>");
    add("<Service Name='B' Type='Ticker' FailShutdown='1'/>");
    add("<Service Name='C' Type='Ticker'/>");
    agent.journal.steps.clear();
    services.reset();
    // All services are shut down in reverse order of creation before the first is destroyed, so
    // each still finds the others in memory during its shutdown. The exception from B does not
    // keep A from its turn.
    EXPECT_EQ(agent.steps(), (std::vector<std::string>{"C:shutdown", "B:shutdown", "A:shutdown",
                                                       "C:destroyed", "B:destroyed", "A:destroyed"}));
}

TEST_F(ServiceRepositoryTest, AServiceMayCreateAnotherDuringItsInit)
{
    // A creator whose service creates a child service through the repository in its init.
    class Parent : public arvolt::Service
    {
    public:
        using Service::Service;
        void init(INode const&, arvolt::ServiceArgs const& args) override
        {
            // Enters addServiceAndInit again while the outer call for the parent is still running.
            // A non-recursive lock held across init would block here for good.
            auto const child = parse("<Service Name='Child' Type='Ticker'/>");
            args.serviceRepository->addServiceAndInit(child->GetRoot(), args);
            args.serviceRepository->service("Child"); // found while the parent is still being made
        }
    };
    class ParentCreator : public arvolt::ICreator<arvolt::Service>
    {
    public:
        arvolt::Service* create(Poco::Logger& logger) override { return new Parent(logger); }
    };
    // Set up by hand because Agent::registerType can only register recording creators.
    auto& creators = agent.factory.creators["Parent"];
    creators = std::make_shared<arvolt::utils::VersionedCollection<arvolt::ICreator<arvolt::Service>>>();
    creators->Add(new ParentCreator, Version(1, 0, 0));
    ASSERT_TRUE(add("<Service Name='P' Type='Parent'/>"));
    auto const all = services->services();
    ASSERT_EQ(all.size(), 2u);
    // The child is complete before the parent's init returns, so it comes first in the list
    // although the parent was started earlier.
    EXPECT_EQ(all[0].lock()->name(), "Child");
    EXPECT_EQ(all[1].lock()->name(), "P");
}

TEST_F(ServiceRepositoryTest, AFailingServiceWriterNamesTheService)
{
    class Unwritable : public arvolt::Service
    {
    public:
        using Service::Service;
        // Creation is not affected; the exception appears only when the repository is written.
        void serialize(INode&) const override { throw std::runtime_error("no form"); }
    };
    class UnwritableCreator : public arvolt::ICreator<arvolt::Service>
    {
    public:
        arvolt::Service* create(Poco::Logger& logger) override { return new Unwritable(logger); }
    };
    auto& creators = agent.factory.creators["Unwritable"];
    creators = std::make_shared<arvolt::utils::VersionedCollection<arvolt::ICreator<arvolt::Service>>>();
    creators->Add(new UnwritableCreator, Version(1, 0, 0));
    auto const config = parse("<ServiceRepository><Services><Service Name='U' Type='Unwritable'/></Services>"
                              "</ServiceRepository>");
    services->addAndInit(config->GetRoot(), agent.args(services.get()));
    XmlArchive out("ServiceRepository");
    arvolt::core::serialization::SerializationResult result{
        arvolt::core::serialization::SerializationResult::Success};
    try {
        // The writer's std::runtime_error has to come out as a SerializationException with the
        // service name in front, since "no form" alone would not tell which service failed.
        arvolt::core::serialization::Serializer<NodeRef>().SerializePrivate(out.GetRoot(), *services, result);
        FAIL() << "the failure was not reported";
    } catch (arvolt::core::serialization::SerializationException const& e) {
        EXPECT_STREQ(e.what(), "Could not serialize service 'U'. Reason: no form");
    }
}

TEST_F(ServiceRepositoryTest, ANameIsTakenFromTheStartOfItsCreation)
{
    // The service tries to create its own name again while it is still being initialised, and
    // looks at its own state meanwhile.
    struct Observed
    {
        std::string secondCreation;
        // Starts with the opposite of the expected value, so the check fails if init never runs.
        bool initialisedDuringInit = true;
    };
    class Greedy : public arvolt::Service
    {
    public:
        Greedy(Poco::Logger& logger, Observed& observed) : Service(logger), observed_(observed) {}
        // Arrives before init in the creation order, so init can use the pointer without a test
        // for null.
        void setStateAccessor(arvolt::StateAccessor& accessor) override { accessor_ = &accessor; }
        void init(INode const& node, arvolt::ServiceArgs const& args) override
        {
            observed_.initialisedDuringInit = accessor_->initialised();
            try {
                // Uses its own node and hence its own name. The exception is caught here because
                // one leaving init would make the outer creation fail too.
                args.serviceRepository->addServiceAndInit(node, args);
            } catch (arvolt::ServiceCreationException const& e) {
                observed_.secondCreation = e.what();
            }
        }

    private:
        Observed& observed_;
        arvolt::StateAccessor* accessor_ = nullptr;
    };
    class GreedyCreator : public arvolt::ICreator<arvolt::Service>
    {
    public:
        explicit GreedyCreator(Observed& observed) : observed_(observed) {}
        arvolt::Service* create(Poco::Logger& logger) override { return new Greedy(logger, observed_); }

    private:
        Observed& observed_;
    };
    // Ends with the test body, before the fixture destroys the service that refers to it; Greedy
    // touches it only during init.
    Observed observed;
    auto& creators = agent.factory.creators["Greedy"];
    creators = std::make_shared<arvolt::utils::VersionedCollection<arvolt::ICreator<arvolt::Service>>>();
    creators->Add(new GreedyCreator(observed), Version(1, 0, 0));
    std::shared_ptr<ServiceDescriptor> const greedy = add("<Service Name='G' Type='Greedy'/>");
    ASSERT_TRUE(greedy);
    EXPECT_EQ(observed.secondCreation, "Service 'G' already exists.");
    // The flag turns true only once init has returned, although the name is taken long before
    // that.
    EXPECT_FALSE(observed.initialisedDuringInit);
    EXPECT_TRUE(greedy->initialised());
    EXPECT_EQ(services->services().size(), 1u);
}
