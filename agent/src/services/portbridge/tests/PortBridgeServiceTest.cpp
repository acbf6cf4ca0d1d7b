/*
 * Drives the private service class directly, without a running host, through the inputs it
 * refuses. The fixture registers the stream types and looks them up, so each test can build small
 * history streams and pass them as inputs and outputs. A refused restart reaches the caller as an
 * exception, while a refused addSecurityContextInfo is written as a sample to the output stream.
 * The last test stands outside the fixture because the fixture holds a service of its own, which
 * would keep the process-wide https registration alive.
 */
#include "PortBridgePrivate.h"
#include "PortBridgeStreamTypeManager.h"

#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamGroup.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeCollectionGroup.h>
#include <arvolt/streamcore/StreamTypeRepository.h>

#include <Poco/Logger.h>
#include <Poco/Net/HTTPSessionFactory.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace {

using arvolt::HistoryStream;
using arvolt::PortBridgePrivate;
using arvolt::core::streamcore::Sample;
using arvolt::core::streamcore::StreamGroup;
using arvolt::core::streamcore::StreamType;
using arvolt::utils::Version;

struct Service : ::testing::Test
{
    // Members are built in the order of declaration, and both the type repository and the service
    // take this logger.
    Poco::Logger& logger = Poco::Logger::get("portbridge-service-test");
    arvolt::core::streamcore::StreamTypeRepository types{logger, '.'};
    StreamGroup group{"tunnelGroup", nullptr, '.'};
    PortBridgePrivate service{logger};
    StreamType* configType = nullptr;
    StreamType* securityType = nullptr;
    StreamType* resultType = nullptr;

    void SetUp() override
    {
        // The group must be filled before the lookups below, which ask for exactly version 1.0.0
        // of each type.
        auto& g = arvolt::addStreamTypeGroup("PortBridge", types);
        arvolt::PortBridgeStreamTypeManager().add(g);
        configType = types.Get("PortBridge.configOptions").Get(Version(1, 0, 0));
        securityType = types.Get("PortBridge.securityContextInfo").Get(Version(1, 0, 0));
        resultType = types.Get("PortBridge.methodResult").Get(Version(1, 0, 0));
    }

    // Returns the text of the invalid_argument, or an empty string if restart went through. Any
    // other exception type escapes and fails the test.
    std::string restartError(PortBridgePrivate::Inputs const& inputs)
    {
        try {
            service.restart(group, inputs, {});
        } catch (std::invalid_argument const& e) {
            return e.what();
        }
        return "";
    }
};

TEST_F(Service, RestartRefusesMissingInputsAndEmptyCredentials)
{
    EXPECT_EQ(restartError({}), "webtunnel_agent::restart: Input stream must not be empty");

    HistoryStream config(configType, 1);
    Sample sample(configType);
    sample.Set(sample.EntryId("domainId"), std::string("dom-2"));
    sample.Set(sample.EntryId("devicePassword"), std::string(""));
    // The domain is filled in and the password is an empty string, so this shows that an empty
    // value is refused like an absent one.
    config.pushNew(sample, arvolt::CallerId());
    PortBridgePrivate::Inputs inputs;
    inputs.add(&config);
    EXPECT_EQ(restartError(inputs), "webtunnel_agent::restart: Either DomainId or DevicePassword is Null");
    // The domain is taken over before the credentials are checked, so it is visible even after the
    // refusal.
    EXPECT_EQ(service.connectOptions().domainId, "dom-2");
}

TEST_F(Service, AddSecurityContextInfoWritesItsResult)
{
    HistoryStream result(resultType, 10);
    PortBridgePrivate::Outputs outputs;
    outputs.add(&result);
    // Reads the newest sample on each call, so every expectation sees the result of the service
    // call just before it.
    auto last = [&] {
        Sample const s = result.getLatest();
        return std::make_pair(s.GetBool(s.EntryId("Status"), 0), s.GetString(s.EntryId("ErrorMessage")));
    };
    service.addSecurityContextInfo(group, {}, outputs);
    EXPECT_EQ(last(), std::make_pair(false, std::string("tunnelGroup : Input stream cannot be empty inside "
                                                        "`addSecurityContextInfo`")));

    HistoryStream info(securityType, 1);
    PortBridgePrivate::Inputs inputs;
    inputs.add(&info);
    service.addSecurityContextInfo(group, inputs, outputs);
    // The stream exists but holds no sample yet. Only the start of the message is checked: rfind
    // from position 0 can match at index 0 alone.
    EXPECT_FALSE(last().first);
    EXPECT_EQ(last().second.rfind("tunnelGroup", 0), 0u);

    Sample sample(securityType);
    sample.Set(sample.EntryId("certificate"), std::string("/no/such.crt"));
    sample.Set(sample.EntryId("privateKey"), std::string("/no/such.key"));
    sample.Set(sample.EntryId("privateKeyPassPhrase"), std::string("phrase"));
    // The same stream now has a sample, so the call gets past the empty-input checks and stops at
    // the files, which do not exist.
    info.pushNew(sample, arvolt::CallerId());
    service.addSecurityContextInfo(group, inputs, outputs);
    EXPECT_EQ(last(), std::make_pair(false, std::string("tunnelGroup : Certificate/Private key file does not "
                                                        "exists in `addSecurityContextInfo`.")));

    service.addSecurityContextInfo(group, inputs, {}); // no output: nothing written, nothing thrown
}

TEST(PortBridgeProcessTls, TheLastServiceUndoesTheProcessWideSetUp)
{
    Poco::Logger& logger = Poco::Logger::get("portbridge-service-test");
    auto& factory = Poco::Net::HTTPSessionFactory::defaultFactory();
    auto first = std::make_unique<PortBridgePrivate>(logger);
    auto second = std::make_unique<PortBridgePrivate>(logger);
    EXPECT_TRUE(factory.supportsProtocol("https"));
    first.reset();
    EXPECT_TRUE(factory.supportsProtocol("https")); // the other service still opens https reflectors
    second.reset();
    EXPECT_FALSE(factory.supportsProtocol("https"));
}

} // namespace
