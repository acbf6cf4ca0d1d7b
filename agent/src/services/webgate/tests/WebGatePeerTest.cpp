/*
 * Checks what a client on a non-loopback address may do through a gate: read streams with secrets
 * masked, and write to a plant stream, but not change the agent's own streams. The agent and its
 * gates run on the host end of a veth pair, while the requests are sent from the peer end inside
 * onPeer. Statuses are checked there; afterwards the repositories are inspected directly, to show
 * that the refused requests left no trace and the accepted one arrived once.
 */
#include "TlsClient.h"
#include "WebGateFixture.h"

#include <arvolt/mockyard/NetworkNamespace.h>
#include <arvolt/mockyard/SubscriptionHelper.h>
#include <arvolt/streamcore/StreamSubscription.h>
#include <arvolt/streamcore/SubscriptionRules.h>

#include <Poco/Delegate.h>

#include <gtest/gtest.h>

using arvolt::testHelper::NetworkNamespace;
using webgatetest::Agent;
using webgatetest::Answer;
using webgatetest::call;

namespace {

// Requests from the other end of the veth pair: an address that is not the loopback one.
TEST(WebGatePeerTest, ThePeerReadsAndRelaysButLeavesTheAgentsOwnStreamsAlone)
{
    NetworkNamespace::run(NetworkNamespace::TwoHosts, [](NetworkNamespace& net) {
        Agent agent;
        // Both addresses are named because the peer reaches the TLS gate by hostAddress, not by
        // loopback.
        arvolt::testsupport::TestCertificates const certificates(
            {"127.0.0.1", NetworkNamespace::hostAddress});
        std::uint16_t const port = agent.addGate("gate", "");
        std::uint16_t const tlsPort = agent.addGate("tls", webgatetest::tlsSettings(certificates, "", true));
        // Inside the lambda a failed ASSERT leaves only the lambda, which still destroys the
        // agent.
        ASSERT_NE(port, 0);
        ASSERT_NE(tlsPort, 0);
        arvolt::SubscriptionHelper collector(10);
        arvolt::core::streamcore::StreamSubscription const watch(
            arvolt::core::streamcore::Always(),
            Poco::delegate(&collector, &arvolt::SubscriptionHelper::onDataStreamPushed));
        // Subscribed before the peer sends anything, so the relayed sample is sure to be seen.
        agent.watched->subscribe(watch);
        std::string const id = agent.dummy().getUUID();
        // A copy taken before the requests, as the reference for the comparison at the end.
        arvolt::core::streamcore::Sample const before =
            agent.streams().get<arvolt::HistoryStream>("BaseClientInfo").getLatest();
        arvolt::core::streamcore::Sample relayed(agent.reading);
        relayed.Set(0, 0, 19);
        // Differs from the current sample in field 0 alone, so an accepted PATCH would show up in
        // that field.
        arvolt::core::streamcore::Sample forged(before);
        forged.Set(0, std::string("00000000-0000-0000-0000-000000000000"));

        std::string const host = NetworkNamespace::hostAddress;
        net.onPeer([&] {
            Answer const all = call(host, port, "GET", "/api/Streams");
            EXPECT_EQ(all.status, 200);
            EXPECT_EQ(all.headers.get("Access-Control-Allow-Origin", ""), host + ":" + std::to_string(port));

            Answer const secrets = call(host, port, "GET", "/api/Streams/plant/line1/pairing");
            EXPECT_EQ(secrets.status, 200);
            // The mask must be present as well as the values absent; an empty body would pass the
            // two checks below.
            EXPECT_NE(secrets.body.find("********"), std::string::npos);
            EXPECT_EQ(secrets.body.find("s3cretValue"), std::string::npos);
            EXPECT_EQ(secrets.body.find("code-4711"), std::string::npos);

            Answer const relay = call(host, port, "PATCH", "/api/Streams/plant/line2/watched",
                                      webgatetest::bytesOf(relayed), {{"X-AV-V1", "true"}});
            EXPECT_EQ(relay.status, 200);

            // From here on the targets are the agent's own streams: BaseClientInfo and the group
            // named by its UUID. DELETE, PATCH and POST are each tried, and each must give 403.
            EXPECT_EQ(call(host, port, "DELETE", "/api/Streams/BaseClientInfo").status, 403);
            EXPECT_EQ(call(host, port, "PATCH", "/api/Streams/BaseClientInfo", webgatetest::bytesOf(forged),
                           {{"X-AV-V1", "true"}})
                          .status,
                      403);
            EXPECT_EQ(call(host, port, "DELETE", "/api/Streams/" + id).status, 403);
            EXPECT_EQ(
                call(host, port, "POST", "/api/Streams/" + id, R"({"Group": {"Name": "intruder"}})").status,
                403);
            EXPECT_EQ(call(host, port, "PATCH", "/api/Streams/" + id + "/GlobalConfig",
                           R"({"Stream": {"Samples": {}}})")
                          .status,
                      403);

            EXPECT_EQ(webgatetest::callTls(certificates, host, tlsPort, "/api/Streams",
                                           webgatetest::ClientCertificate::Known)
                          .status,
                      200);
            // Without a client certificate the call must throw, so there is no status to compare.
            EXPECT_ANY_THROW(webgatetest::callTls(certificates, host, tlsPort, "/api/Streams",
                                                  webgatetest::ClientCertificate::None));
        });
        // The collector is destroyed before the agent, so the stream must let go of it first.
        agent.watched->unsubscribe(watch);

        // One sample means the relay was delivered once; the 19 set in field 0 comes back below.
        ASSERT_EQ(collector.size(), 1u);
        EXPECT_EQ(collector.sample(0).GetInt32(0, 0), 19);
        auto const& info = agent.streams().get<arvolt::HistoryStream>("BaseClientInfo");
        // Still one sample: the DELETE did not empty the stream and the forged PATCH added
        // nothing.
        EXPECT_EQ(info.size(), 1u);
        EXPECT_EQ(info.getLatest().GetString(0), before.GetString(0));
        EXPECT_NE(agent.streams().GetGroupPtr(id), nullptr);
        // The slash in the request path corresponds to a dot in the repository, so the refused
        // group would be found under this name.
        EXPECT_EQ(agent.streams().GetGroupPtr(id + ".intruder"), nullptr);
        EXPECT_NE(agent.streams().getPtr(id + ".GlobalConfig"), nullptr);
    });
}

} // namespace
