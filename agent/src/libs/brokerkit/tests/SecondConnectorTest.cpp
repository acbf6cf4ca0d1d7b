#include <arvolt/brokerkit/ConnectorCalls.h>

#include <arvolt/mockyard/DummyArvolt.h>
#include <arvolt/service/ExecutionObject.h>
#include <arvolt/service/Factory.h>
#include <arvolt/service/MemberRepository.h>
#include <arvolt/service/MethodDescriptor.h>
#include <arvolt/service/NativeMethod.h>
#include <arvolt/service/Service.h>
#include <arvolt/service/ServiceDescriptor.h>
#include <arvolt/service/ServiceRepository.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeCollectionGroup.h>
#include <arvolt/streamcore/StreamTypeRepository.h>
#include <arvolt/testsupport/LogCapture.h>
#include <arvolt/testsupport/TempDir.h>
#include <arvolt/testsupport/ThrownText.h>
#include <arvolt/utils/VersionedCollection.h>

#include <Poco/File.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <tuple>
#include <vector>

namespace {

using arvolt::core::streamcore::Sample;
using arvolt::core::streamcore::StreamType;
using arvolt::core::streamcore::StreamTypeRepository;
using arvolt::utils::Version;

// Stands in for the second connector: its parameter types and its two methods, which only keep
// the bindings they are asked for.
class SecondConnector : public arvolt::Service
{
public:
    using arvolt::Service::Service;
    using StreamGroup = arvolt::Method::StreamGroup;
    using Inputs = arvolt::Method::Inputs;
    using Outputs = arvolt::Method::Outputs;
    using Binding =
        std::tuple<std::string, std::string, std::string, std::string>; // method, input, rule, output

    static void registerTypes(StreamTypeRepository& types)
    {
        auto* group = types.AddGroup("BrokerLink2");
        StreamType& reg = *group->Add("RegisterMethodParams")->Add(Version(1, 0, 0));
        reg.Add("MethodName", arvolt::BaseType::String, 1)
            .Add("InputStreamName", arvolt::BaseType::String, 1)
            .Add("SubscriptionRule", arvolt::BaseType::String, 1)
            .Add("OutputStreamName", arvolt::BaseType::String, 1);
        reg.CreateOffsets();
        StreamType& unreg = *group->Add("UnregisterMethodParams")->Add(Version(1, 0, 0));
        unreg.Add("MethodName", arvolt::BaseType::String, 1)
            .Add("InputStreamName", arvolt::BaseType::String, 1)
            .Add("SubscriptionRule", arvolt::BaseType::String, 1);
        unreg.CreateOffsets();
    }

    void setMembers(arvolt::MemberRepository& members, StreamTypeRepository const& types) override
    {
        auto method = [&](std::string const& name, std::string const& type,
                          arvolt::NativeMethod<SecondConnector>::Function function) {
            arvolt::ParamViewCollection<StreamType> inputs;
            inputs.add(types.Get("BrokerLink2." + type).Get(Version(1, 0, 0)));
            members.addMethod(std::make_unique<arvolt::NativeMethod<SecondConnector>>(
                name, inputs, arvolt::ParamViewCollection<StreamType>(), function));
        };
        method("registerMethod", "RegisterMethodParams", &SecondConnector::registerMethod);
        method("unregisterMethod", "UnregisterMethodParams", &SecondConnector::unregisterMethod);
    }

    std::vector<Binding> bindings;

private:
    static Sample latest(Inputs const& inputs, std::string const& method)
    {
        if (inputs.empty() || inputs[0] == nullptr) {
            throw std::invalid_argument(method + ": empty input parameters");
        }
        if (inputs[0]->size() == 0) {
            throw std::runtime_error(method + ": first InputParam sample must exist");
        }
        return inputs[0]->getLatest();
    }

    static std::string text(Sample const& s, std::string const& entry)
    {
        return s.GetString(s.EntryId(entry));
    }

    void registerMethod(StreamGroup&, Inputs const& inputs, Outputs const&)
    {
        Sample const s = latest(inputs, "registerMethod");
        Binding const binding{text(s, "MethodName"), text(s, "InputStreamName"), text(s, "SubscriptionRule"),
                              text(s, "OutputStreamName")};
        for (auto const& b : bindings) {
            if (std::get<0>(b) == std::get<0>(binding) && std::get<1>(b) == std::get<1>(binding) &&
                std::get<2>(b) == std::get<2>(binding)) {
                getLogger().warning("function already registered");
                return;
            }
        }
        bindings.push_back(binding);
    }

    void unregisterMethod(StreamGroup&, Inputs const& inputs, Outputs const&)
    {
        Sample const s = latest(inputs, "unregisterMethod");
        for (auto it = bindings.begin(); it != bindings.end(); ++it) {
            if (std::get<0>(*it) == text(s, "MethodName") && std::get<1>(*it) == text(s, "InputStreamName") &&
                std::get<2>(*it) == text(s, "SubscriptionRule")) {
                bindings.erase(it);
                return;
            }
        }
    }
};

template <class S> class Creator : public arvolt::ICreator<arvolt::Service>
{
public:
    arvolt::Service* create(Poco::Logger& logger) override { return new S(logger); }
};

// A service that is neither connector.
class Bystander : public arvolt::Service
{
public:
    using arvolt::Service::Service;
};

struct SecondConnectorTest : ::testing::Test
{
    arvolt::testsupport::TempDir base;
    std::unique_ptr<arvolt::DummyArvolt> agent;
    std::shared_ptr<arvolt::ServiceDescriptor> connector;

    void SetUp() override
    {
        Poco::File(base.path("bundles")).createDirectories();
        Poco::File(base.path("codeCache")).createDirectories();
        agent = std::make_unique<arvolt::DummyArvolt>(base.path("test"), base.path("agent.log"));
        SecondConnector::registerTypes(*agent->getStreamTypeRepo());
        registerType<SecondConnector>("BrokerLink2");
        registerType<Bystander>("Bystander");
        connector = agent->addServiceAndInit("<Service Name=\"Link2\" Type=\"BrokerLink2\"/>");
        ASSERT_TRUE(connector);
    }

    template <class S> void registerType(std::string const& type)
    {
        auto& creators = agent->getServiceFactory()->creators[type];
        creators = std::make_shared<arvolt::utils::VersionedCollection<arvolt::ICreator<arvolt::Service>>>();
        creators->collectionName = type;
        creators->Add(new Creator<S>, Version(1, 0, 0));
    }

    std::vector<SecondConnector::Binding>& bindings()
    {
        return dynamic_cast<SecondConnector&>(connector->service()).bindings;
    }
};

TEST_F(SecondConnectorTest, SubscribeAndUnsubscribeCallItsMethodsWithEveryEntry)
{
    StreamTypeRepository const& types = *agent->getStreamTypeRepo();
    arvolt::streamSubscribe(types, connector, "calc", "in", "rule-a", "out");
    ASSERT_EQ(bindings().size(), 1u);
    EXPECT_EQ(bindings()[0], SecondConnector::Binding("calc", "in", "rule-a", "out"));

    {
        arvolt::testsupport::ScopedCapture log(connector->service().getLogger());
        arvolt::streamSubscribe(types, connector, "calc", "in", "rule-a", "elsewhere");
        EXPECT_EQ(log.channel().texts(Poco::Message::PRIO_WARNING),
                  std::vector<std::string>{"function already registered"});
    }
    EXPECT_EQ(bindings().size(), 1u);

    // The rule is part of what names a binding here, so it must reach the method.
    arvolt::streamUnsubscribe(types, connector, "calc", "in", "rule-b");
    EXPECT_EQ(bindings().size(), 1u);
    arvolt::streamUnsubscribe(types, connector, "calc", "in", "rule-a");
    EXPECT_TRUE(bindings().empty());
}

TEST_F(SecondConnectorTest, OtherServicesAndExpiredHandlesAreLeftAlone)
{
    StreamTypeRepository const& types = *agent->getStreamTypeRepo();
    auto bystander = agent->addServiceAndInit("<Service Name=\"Other\" Type=\"Bystander\"/>");
    ASSERT_TRUE(bystander);
    // A connector that was removed again: its handle has expired.
    std::weak_ptr<arvolt::ServiceDescriptor> expired =
        agent->addServiceAndInit("<Service Name=\"Gone\" Type=\"BrokerLink2\"/>");
    agent->getServiceRepo()->remove("Gone");
    ASSERT_TRUE(expired.expired());
    for (auto const& target : {std::weak_ptr<arvolt::ServiceDescriptor>(bystander), expired}) {
        EXPECT_NO_THROW(arvolt::streamSubscribe(types, target, "calc", "in", "rule", "out"));
        EXPECT_NO_THROW(arvolt::streamUnsubscribe(types, target, "calc", "in", "rule"));
    }
    EXPECT_TRUE(bindings().empty());
}

TEST_F(SecondConnectorTest, ProxyCallsFailForAConnectorWithoutProxyParameters)
{
    arvolt::MQTTProxyParams params;
    params.streamName = "s";
    EXPECT_ANY_THROW(arvolt::mqttAddProxy(connector, agent->getStreamTypeRepo(), params, Version::Latest()));
    EXPECT_ANY_THROW(arvolt::mqttRemoveProxy(connector, agent->getStreamTypeRepo(), "s", Version::Latest()));
}

TEST_F(SecondConnectorTest, ItsMethodsRefuseAnEmptyParameterStream)
{
    for (std::string const method : {"registerMethod", "unregisterMethod"}) {
        std::string const type =
            method == "registerMethod" ? "RegisterMethodParams" : "UnregisterMethodParams";
        arvolt::HistoryStream empty(
            agent->getStreamTypeRepo()->Get("BrokerLink2." + type).Get(Version(1, 0, 0)), 1);
        EXPECT_EQ(arvolt::testsupport::thrownText<std::runtime_error>(
                      [&] { connector->method(method).execute().withInputParam(empty).synchronously(); }),
                  method + ": first InputParam sample must exist");
    }
}

} // namespace
