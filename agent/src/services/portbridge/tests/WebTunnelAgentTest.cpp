#include "WebTunnelAgent.h"

#include <arvolt/service/ServiceExceptions.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/testsupport/LogCapture.h>

#include <Poco/Exception.h>
#include <Poco/Logger.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using arvolt::ServiceInitException;
using arvolt::testsupport::ScopedCapture;
using arvolt::tunnelagent::ConfigOptions;
using arvolt::tunnelagent::ConnectOptions;
using arvolt::tunnelagent::WebTunnelAgent;

std::string const reason = "Service initialization failed. Reason: ";
std::string const portsReason = "Failed to connect to the remote server.Check the ports configuration!";

TEST(WebTunnelAgent, RefusesPortProblemsAndPlainReflectorsAtInit)
{
    struct Case
    {
        char const* ports;
        int httpPort;
        std::string uri;
        std::vector<std::string> log; // ERROR records, the last one the reason
    };
    std::string const https = "https://127.0.0.1:1/";
    Case const cases[] = {
        {"", 8000, https, {"No ports defined in the WebTunnel configuration.", portsReason}},
        {"22;0", 8000, https, {"Out-of-range port number specified in configuration: 0", portsReason}},
        {"65536", 8000, https, {"Out-of-range port number specified in configuration: 65536", portsReason}},
        {";",
         8000,
         https,
         {"Port forwarder list is empty.",
          "Port (8000) not in list of forwarded ports.Check the ports configuration!"}},
        {"22",
         8080,
         https,
         {"Configured port doesn't exists in the Port forwarder list.",
          "Port (8080) not in list of forwarded ports.Check the ports configuration!"}},
        {"22;80,8000",
         8000,
         "http://127.0.0.1:1/",
         {"WebTunnelAgent Configuration: ReflectorURI must use https"}},
    };
    arvolt::core::streamcore::StreamRepository streams(Poco::Logger::get("portbridge-agent-test"), '.');
    for (Case const& c : cases) {
        Poco::Logger& logger = Poco::Logger::get("portbridge-agent-test");
        ScopedCapture capture(logger);
        WebTunnelAgent agent(logger);
        ConnectOptions options;
        options.ports = c.ports;
        options.httpPort = c.httpPort;
        options.reflectorUri = c.uri;
        try {
            agent.init(streams, ConfigOptions(), options);
            ADD_FAILURE() << c.ports << ": init succeeded";
        } catch (ServiceInitException const& e) {
            EXPECT_EQ(e.what(), reason + c.log.back()) << c.ports;
        }
        EXPECT_EQ(capture.channel().texts(Poco::Message::PRIO_ERROR), c.log) << c.ports;
    }
}

TEST(WebTunnelAgent, AWordAmongThePortsFailsWithTheParserErrorAlone)
{
    Poco::Logger& logger = Poco::Logger::get("portbridge-agent-test");
    ScopedCapture capture(logger);
    WebTunnelAgent agent(logger);
    ConnectOptions options;
    options.ports = "22;ssh";
    arvolt::core::streamcore::StreamRepository streams(Poco::Logger::get("portbridge-agent-test"), '.');
    EXPECT_THROW(agent.init(streams, ConfigOptions(), options), Poco::SyntaxException);
    EXPECT_TRUE(capture.channel().texts().empty());
}

} // namespace
