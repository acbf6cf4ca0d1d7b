#include <arvolt/brokerkit/ConnectorCalls.h>
#include <arvolt/brokerkit/MqttBrokerService.h>

#include "BaseProxy.h"
#include "BrokerLink.h"

#include <arvolt/mockyard/DummyArvolt.h>
#include <arvolt/plugbay/BundleRepository.h>
#include <arvolt/service/ServiceDescriptor.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>
#include <arvolt/utils/VersionedObjectExceptions.h>

#include <Poco/DirectoryIterator.h>
#include <Poco/File.h>
#include <Poco/FileStream.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/OSP/Bundle.h>
#include <Poco/PipeStream.h>
#include <Poco/TemporaryFile.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include <signal.h>

using arvolt::utils::Version;

namespace {

std::uint16_t freePort()
{
    Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0));
    return socket.address().port();
}

// A configuration file in a private directory.
struct BrokerConfig
{
    Poco::TemporaryFile dir;
    std::string file;
    std::uint16_t port = freePort();

    explicit BrokerConfig(std::string const& extra = "")
    {
        dir.createDirectories();
        file = dir.path() + "/mosquitto.conf";
        std::ofstream(file) << "listener " << port << " 127.0.0.1\nallow_anonymous true\nuser root\n"
                            << extra;
    }
};

// The process whose command line names the file; 0 when there is none.
int processNaming(std::string const& file)
{
    Poco::DirectoryIterator const end;
    for (Poco::DirectoryIterator it(std::string("/proc")); it != end; ++it) {
        if (it.name().find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream in(it.path().toString() + "/cmdline");
        std::string const line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (line.find(file) != std::string::npos) {
            return std::stoi(it.name());
        }
    }
    return 0;
}

} // namespace

TEST(MqttBrokerService, DestructionEndsAndReapsTheBroker)
{
    BrokerConfig config;
    int pid = 0;
    {
        arvolt::MqttBrokerService broker(config.file);
        ASSERT_TRUE(broker.start());
        pid = processNaming(config.file);
        ASSERT_GT(pid, 0);
    }
    // Neither running nor left as a zombie of this process.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_NO_THROW(Poco::Net::ServerSocket(Poco::Net::SocketAddress("127.0.0.1", config.port)));
}

TEST(MqttBrokerService, StartsAndStopsARealBroker)
{
    BrokerConfig config;
    arvolt::MqttBrokerService broker(config.file);
    EXPECT_EQ(broker.stdError(), nullptr);
    broker.stop(); // nothing started: nothing is signalled
    ASSERT_TRUE(broker.start());
    EXPECT_NE(broker.stdError(), nullptr);
    EXPECT_NO_THROW(Poco::Net::StreamSocket(Poco::Net::SocketAddress("127.0.0.1", config.port)));
    broker.stop();
    EXPECT_EQ(broker.stdError(), nullptr);
}

TEST(MqttBrokerService, ReportsABrokerThatCouldNotStart)
{
    BrokerConfig config("no_such_option here\n");
    arvolt::MqttBrokerService broker(config.file);
    EXPECT_FALSE(broker.start());
    Poco::PipeInputStream error(*broker.stdError());
    std::string text((std::istreambuf_iterator<char>(error)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("no_such_option"), std::string::npos) << text;
    broker.stop();
}

TEST(ConnectorCalls, AddRemoveAndSubscribeThroughARunningConnector)
{
    BrokerConfig config;
    arvolt::MqttBrokerService broker(config.file);
    ASSERT_TRUE(broker.start());

    Poco::TemporaryFile base;
    base.createDirectories();
    Poco::File(base.path() + "/bundles").createDirectories();
    Poco::File(base.path() + "/codeCache").createDirectories();
    arvolt::DummyArvolt agent(base.path() + "/agent", base.path() + "/agent.log");
    Poco::FileInputStream in(BROKERLINK_BUNDLE);
    agent.getBundleRepo()->installBundle(in)->start();
    auto* note = agent.getStreamTypeRepo()->Add("Note")->Add(Version(1, 0, 0));
    note->Add("text", arvolt::BaseType::String, 1);
    note->CreateOffsets();
    agent.getStreamRepo()->add("bound", new arvolt::HistoryStream(note, 1));
    {
        auto connector =
            agent.addServiceAndInit("<Service Name=\"Link\" Type=\"BrokerLink\" BrokerAddress=\"tcp://"
                                    "127.0.0.1\" BrokerPort=\"" +
                                    std::to_string(config.port) + "\"/>");
        ASSERT_TRUE(connector);
        auto& link = dynamic_cast<arvolt::BrokerLink&>(connector->service());

        arvolt::MQTTProxyParams params;
        params.streamName = "bound";
        params.topic = "t/bound";
        params.pipeline = "Raw";
        EXPECT_THROW(arvolt::mqttAddProxy(connector, agent.getStreamTypeRepo(), params, Version(1, 0, 0)),
                     arvolt::utils::VersionedObjectNotFoundException);
        EXPECT_TRUE(link.bindings().empty());
        arvolt::mqttAddProxy(connector, agent.getStreamTypeRepo(), params, Version::Latest());
        ASSERT_EQ(link.bindings().size(), 1u);
        EXPECT_EQ(link.bindings()[0]->topic(), "t/bound");

        auto* proxyParams = agent.getStreamTypeRepo()->Get("BrokerLink.ProxyParams").Get(Version(1, 1, 0));
        agent.getStreamRepo()->add("commands", new arvolt::HistoryStream(proxyParams, 1));
        arvolt::streamSubscribe(*agent.getStreamTypeRepo(), connector, "removeResource", "commands", "", "");
        arvolt::core::streamcore::Sample command(proxyParams);
        command.Set(command.EntryId("stream_name"), "bound");
        agent.getStreamRepo()->get("commands").pushNew(command, arvolt::CallerId());
        EXPECT_TRUE(link.bindings().empty());

        arvolt::streamUnsubscribe(*agent.getStreamTypeRepo(), connector, "removeResource", "commands", "");
        arvolt::mqttAddProxy(connector, agent.getStreamTypeRepo(), params, Version(1, 1, 0));
        arvolt::mqttRemoveProxy(connector, agent.getStreamTypeRepo(), "bound", Version::Latest());
        EXPECT_TRUE(link.bindings().empty());
    }
    agent.shutdown();
    broker.stop();
}
