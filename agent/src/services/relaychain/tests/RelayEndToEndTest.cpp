// A collector (the host's end of the veth pair) and a sender (the peer's end), each a copy of this
// program with an agent of its own, find each other and relay samples. They meet through files in a
// folder the main test names, and take their part from the scenario it names.
#include "RelayAgent.h"

#include <arvolt/mockyard/NetworkNamespace.h>
#include <arvolt/mockyard/Subroutines.h>
#include <arvolt/testsupport/Files.h>
#include <arvolt/testsupport/Programs.h>
#include <arvolt/testsupport/TempDir.h>
#include <arvolt/testsupport/TestCertificates.h>
#include <arvolt/testsupport/WaitUntil.h>

#include <Poco/Environment.h>
#include <Poco/File.h>
#include <Poco/Process.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <numeric>
#include <sstream>

namespace {

using arvolt::testHelper::NetworkNamespace;
using relaytest::RelayAgent;
using relaytest::relayXml;

// The environment is how a child learns its part: runEnds sets folder and scenario before it
// starts any child, and folder() and scenario() read them back there.
char const* const folderVariable = "RELAY_ENDS_FOLDER";
char const* const scenarioVariable = "RELAY_ENDS_SCENARIO";
// "first" or "second": which of the two collectors of a restart this one is.
char const* const roleVariable = "RELAY_ENDS_ROLE";
// Length of the run that has to arrive. The values differ by scenario: 1 to 20 for plain and tls,
// 3 to 22 for restarted, 6 to 25 for stopped.
int const samples = 20;

std::string folder()
{
    return Poco::Environment::get(folderVariable, "");
}
std::string scenario()
{
    return Poco::Environment::get(scenarioVariable, "");
}
std::string file(std::string const& name)
{
    return folder() + "/" + name;
}
bool plainScenario(std::string const& name)
{
    return name == "plain" || name == "stopped" || name == "restarted";
}

// One end tells the other that it got so far.
void post(std::string const& mark)
{
    // A mark is an empty file that is not taken back during the run, so it is still seen when the
    // other end starts waiting later. Each run has a fresh folder, so no mark of an earlier
    // scenario is found.
    Poco::File(file(mark + ".mark")).createFile();
}
bool reached(std::string const& mark)
{
    // Polls for the mark and gives false when waitUntil gives up, so a caller that depends on the
    // other end's progress has to check the result.
    return arvolt::testsupport::waitUntil([&] { return Poco::File(file(mark + ".mark")).exists(); });
}

std::string executable()
{
    char buffer[4096];
    // readlink writes no terminating zero, so the string is built from the returned length. A
    // failure returns -1, which ends as an empty path.
    ssize_t const length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    return std::string(buffer, static_cast<std::size_t>(length > 0 ? length : 0));
}

bool startedAsSubroutine()
{
    auto const* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // True only if the filter is exactly this test's full name, as runEnds passes it. With a
    // filter of "*" and disabled tests switched on, the names differ and the test skips, as it
    // would have no partner.
    return GTEST_FLAG_GET(filter) == std::string(info->test_suite_name()) + "." + info->name();
}

void copy(std::string const& from, std::string const& to)
{
    Poco::File(from).copyTo(to);
}

// Signs a server certificate of the test authority for other addresses.
void signFor(arvolt::testsupport::TestCertificates const& certificates, std::string const& name,
             std::string const& address)
{
    std::string const openssl = "/usr/bin/openssl";
    // The request made below carries just a subject name. The address the sender checks comes in
    // from this file when the certificate is signed.
    arvolt::testsupport::writeFile(file(name + ".ext"),
                                   "subjectAltName=IP:" + address + "\nextendedKeyUsage=serverAuth\n");
    // The key is written without a passphrase (-nodes), so an agent can load it unattended.
    arvolt::testsupport::runProgram(openssl, {"req", "-newkey", "rsa:2048", "-sha256", "-nodes", "-keyout",
                                              file(name + ".key"), "-out", file(name + ".csr"), "-subj",
                                              "/CN=" + name});
    arvolt::testsupport::runProgram(openssl, {"x509", "-req", "-in", file(name + ".csr"), "-CA",
                                              certificates.caFile(), "-CAkey", certificates.caKey(),
                                              "-CAcreateserial", "-out", file(name + ".crt"), "-days", "2",
                                              "-sha256", "-extfile", file(name + ".ext")});
}

// Runs both ends of the scenario, the collector here and the sender on the peer, and waits for both.
void runEnds(NetworkNamespace& net, std::string const& name)
{
    // Declared before the handles of the children and removed at the end of the function, so the
    // folder is there for as long as the children are waited for.
    arvolt::testsupport::TempDir shared;
    Poco::Environment::set(folderVariable, shared.path());
    Poco::Environment::set(scenarioVariable, name);
    if (!plainScenario(name)) {
        // Two authorities with the same address in their server certificates. The sender is given
        // the first one's ca.crt alone, so in "otherAuthority" the issuer is the one thing wrong,
        // and in "otherAddress" the address is.
        arvolt::testsupport::TestCertificates const certificates({NetworkNamespace::hostAddress});
        arvolt::testsupport::TestCertificates const otherAuthority({NetworkNamespace::hostAddress});
        copy(certificates.caFile(), file("ca.crt"));
        copy(certificates.clientCertificate(), file("sender.crt"));
        copy(certificates.clientKey(), file("sender.key"));
        std::string const collector = name == "otherAuthority" ? "other" : "collector";
        if (name == "otherAuthority") {
            copy(otherAuthority.serverCertificate(), file("other.crt"));
            copy(otherAuthority.serverKey(), file("other.key"));
        } else {
            // The collector's certificate names the collector's address, or another one.
            signFor(certificates, "collector",
                    name == "otherAddress" ? std::string("10.77.0.9") : NetworkNamespace::hostAddress);
        }
        // The collector reads this name to choose its files: "other" makes it load other.crt and
        // other.key, "collector" the pair signed above.
        arvolt::testsupport::writeFile(file("collector.name"), collector);
    }
    arvolt::testHelper::Subroutines sender;
    net.onPeer([&] {
        // Started from within onPeer, so that the sender's process gets the peer's end of the
        // network. The handles are kept outside the lambda because the wait comes later.
        sender = arvolt::testHelper::runSubroutines(executable(), {"RelayEnds.DISABLED_SUBROUTINE_Sender"});
    });
    std::string const collectorFilter = "RelayEnds.DISABLED_SUBROUTINE_Collector";
    if (name == "restarted") {
        // The killed collector leaves its agent's files in the shared folder, which goes with the test.
        std::string const temporary = Poco::Environment::get("TMPDIR", "");
        Poco::Environment::set("TMPDIR", shared.path());
        // A child gets its copy of the environment when it starts, so changing the role between
        // the two starts gives each collector its own.
        Poco::Environment::set(roleVariable, "first");
        auto const first = arvolt::testHelper::runSubroutines(executable(), {collectorFilter});
        // The second one starts its agent now and takes the ports once the first is gone.
        Poco::Environment::set(roleVariable, "second");
        auto const second = arvolt::testHelper::runSubroutines(executable(), {collectorFilter});
        Poco::Environment::set("TMPDIR", temporary);
        EXPECT_TRUE(reached("first-collected"));
        // The collector has the second sample before it answers it: killed only once the answer came.
        EXPECT_TRUE(reached("sent-second"));
        // The second collector posts this with its agent constructed but not yet initialised, so
        // it does not compete for the ports while the first still holds them.
        EXPECT_TRUE(reached("second-ready"));
        // One filter was passed, so the first entry is the killed collector's, and its process
        // handle is the first part of the value.
        Poco::ProcessHandle killed = std::get<0>(first.begin()->second);
        // On Linux this is SIGKILL: the first collector cannot close anything in an orderly way,
        // which is what leaves the sender with a stale connection.
        Poco::Process::kill(killed);
        // The mark goes out after the process has ended, as the second collector takes over the
        // same ports on seeing it.
        killed.wait();
        post("first-killed");
        EXPECT_TRUE(arvolt::testHelper::waitForSubroutines(sender)) << "the sender failed";
        EXPECT_TRUE(arvolt::testHelper::waitForSubroutines(second)) << "the second collector failed";
    } else {
        auto const collector = arvolt::testHelper::runSubroutines(executable(), {collectorFilter});
        EXPECT_TRUE(arvolt::testHelper::waitForSubroutines(sender)) << "the sender failed";
        EXPECT_TRUE(arvolt::testHelper::waitForSubroutines(collector)) << "the collector failed";
    }
    // Each end ran its part to the end, not only a skip.
    for (char const* end : {"Sender", "Collector"}) {
        // GoogleTest counts a skipped test as a success, so the exit status alone would not show a
        // skip. In "restarted" the collector's mark comes from the second one, since the first
        // returns before passed().
        EXPECT_TRUE(Poco::File(file(std::string("passed-DISABLED_SUBROUTINE_") + end + ".mark")).exists())
            << end;
    }
}

// The end's last word: it ran to its end without a failure.
void passed()
{
    // An EXPECT failure lets the test run on to this call, so it has to be asked for here. A
    // failed ASSERT returns earlier and leaves no mark either way.
    if (!::testing::Test::HasFailure()) {
        post(std::string("passed-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
}

// The argument is the base name of a pair in the shared folder: "sender" gives sender.crt and
// sender.key. Both ends use the same ca.crt to check the other.
std::string tlsOptions(std::string const& certificate)
{
    return "<SSLOptions><CALocation>" + file("ca.crt") + "</CALocation><CertFilePath>" +
           file(certificate + ".crt") + "</CertFilePath><PrivateKeyFile>" + file(certificate + ".key") +
           "</PrivateKeyFile></SSLOptions>";
}

bool tls()
{
    // Any scenario that is not one of the plain three uses TLS, so a new plain one has to be added
    // to plainScenario, which also decides whether runEnds makes the certificates.
    return !plainScenario(scenario());
}
bool refused()
{
    return scenario() == "otherAuthority" || scenario() == "otherAddress";
}

// Every error the agent logged, so that a failed check tells what went wrong.
std::string errorsOf(RelayAgent& agent)
{
    std::string all;
    for (auto const& text : agent.capture.channel().texts(Poco::Message::PRIO_ERROR)) {
        all += text + "\n";
    }
    return all;
}

// GTEST_SKIP returns from the function it stands in, so this has to be used directly in the test
// body, before the agent is built.
#define SUBROUTINE_ONLY()                                                                                    \
    if (!startedAsSubroutine()) {                                                                            \
        GTEST_SKIP() << "runs as a subroutine of a relay end-to-end test";                                   \
    }

// The receiving end. It settles the two ports, starts the relay, goes through the interruption its
// scenario asks for, and compares what arrived once the sender says it is done.
TEST(RelayEnds, DISABLED_SUBROUTINE_Collector)
{
    SUBROUTINE_ONLY();
    RelayAgent agent({WEBGATE_BUNDLE, BEACONHOST_BUNDLE, RELAYCHAIN_BUNDLE});
    auto& target = agent.addStream("Plant.Collected");
    // Watched before the relay is initialised, so the record starts with the first sample that
    // arrives.
    auto& arrived = agent.watch(target);
    bool const restarted = scenario() == "restarted";
    bool const second = restarted && Poco::Environment::get(roleVariable, "") == "second";
    std::uint16_t rest = 0;
    std::uint16_t upnp = 0;
    if (second) {
        // The first collector's ports, so that the sender's announcement still names this one.
        ASSERT_TRUE(reached("ports"));
        std::istringstream(arvolt::testsupport::readFile(file("ports"))) >> rest >> upnp;
        post("second-ready");
        ASSERT_TRUE(reached("first-killed"));
    } else {
        rest = arvolt::testsupport::freePort();
        upnp = arvolt::testsupport::freePort();
        // The REST and UPnP servers cannot share a number, so the second port is drawn again until
        // it differs from the first.
        while (upnp == rest) {
            upnp = arvolt::testsupport::freePort();
        }
        if (restarted) {
            // Written before the mark is posted: the second collector reads it on seeing the mark
            // and has to find both numbers complete.
            arvolt::testsupport::writeFile(file("ports"), std::to_string(rest) + " " + std::to_string(upnp));
            post("ports");
        }
    }
    std::string const options =
        "<CollectorOptions RestPort=\"" + std::to_string(rest) + "\" UpnpPort=\"" + std::to_string(upnp) +
        "\">" + (tls() ? tlsOptions(arvolt::testsupport::readFile(file("collector.name"))) : "") +
        "</CollectorOptions>";
    std::string const xml = relayXml("Hub", true, "Plant.Collected", options);
    ASSERT_EQ(agent.init(xml), "");

    if (restarted && !second) {
        // Waits for samples 1 and 2, which the sender pushes before the restart.
        ASSERT_TRUE(arrived.waitFor(2, 30000));
        post("first-collected");
        // Killed while it waits.
        reached("first-killed");
        // The mark is posted after the kill, so this line is reached only by a process that
        // survived; the result of the wait makes no difference.
        ADD_FAILURE() << "the first collector outlived its kill";
        return;
    }
    if (second) {
        // Posted after init has succeeded, so the sender goes on with sample 3 when the new
        // collector is already set up.
        post("collector-back");
    }
    if (scenario() == "stopped") {
        ASSERT_TRUE(arrived.waitFor(3, 30000));
        // The sender posts this after checking that samples 1 to 3 changed no status. Shutting
        // down earlier could disturb that check.
        ASSERT_TRUE(reached("sent-first"));
        // Stops the web server child alone; the relay and its agent stay, unlike the kill in
        // "restarted".
        agent.service("Hub_WebGate")->shutdown();
        post("collector-stopped");
        ASSERT_TRUE(reached("sent-while-stopped"));
        // Kept to show that the second init reuses the same service object instead of creating
        // another under that name.
        auto const webGate = agent.service("Hub_WebGate");
        // The relay initialised again starts both children again, on the same ports.
        ASSERT_EQ(agent.init(xml), "");
        EXPECT_EQ(agent.service("Hub_WebGate"), webGate);
        post("collector-back");
    }
    ASSERT_TRUE(reached("sender-done"));
    // Taken after the sender's last push, so the list can be compared as a whole, including
    // samples that should not be there.
    std::vector<int> const values = RelayAgent::values(arrived);
    if (refused()) {
        EXPECT_TRUE(values.empty());
    } else if (second) {
        // Every sample sent after the restart, the first on the connection the kill left stale.
        std::vector<int> expected(samples);
        // Gives 3 to 22. Samples 1 and 2 went to the first collector, so they must not show up
        // here.
        std::iota(expected.begin(), expected.end(), 3);
        EXPECT_EQ(values, expected);
    } else if (scenario() == "stopped") {
        // At least 1, 2, 3 and the last one, 25. How many of 6 to 24 arrive is left open; the
        // checks ask that the order holds, that 4 and 5 are missing and that 25 closes the list.
        ASSERT_GE(values.size(), 4u);
        EXPECT_EQ(std::vector<int>(values.begin(), values.begin() + 3), (std::vector<int>{1, 2, 3}));
        EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
        EXPECT_EQ(std::count_if(values.begin(), values.end(), [](int v) { return v == 4 || v == 5; }), 0);
        EXPECT_EQ(values.back(), 5 + samples);
    } else {
        std::vector<int> expected(samples);
        std::iota(expected.begin(), expected.end(), 1);
        EXPECT_EQ(values, expected);
    }
    passed();
}

// The sending end. It waits to be configured by the collector's announcement, pushes numbered
// samples and checks its own error log and status stream after them.
TEST(RelayEnds, DISABLED_SUBROUTINE_Sender)
{
    SUBROUTINE_ONLY();
    RelayAgent agent({BEACONSCAN_BUNDLE, RELAYCHAIN_BUNDLE});
    auto& local = agent.addStream("Line1.Temp");
    // A short retry interval, because "stopped" waits for the sender to become active again by
    // itself.
    std::string const options =
        "<SenderOptions RetryInterval=\"1\">" + (tls() ? tlsOptions("sender") : "") + "</SenderOptions>";
    ASSERT_EQ(agent.init(relayXml("Leaf", false, "Line1.Temp", options)), "");
    // Configured by the first announcement.
    ASSERT_TRUE(arvolt::testsupport::waitUntil([&] { return agent.active("Leaf"); }));
    // Watched only once the relay is active, so the change to active is not in the record. An
    // empty record later therefore means that the relay stayed active throughout.
    auto& statuses = agent.watch(agent.status("Leaf"));
    std::string const failed = "Error while sending the patch request: ";
    if (refused()) {
        for (int value = 1; value <= 3; ++value) {
            agent.push(local, value);
        }
        auto const errors = agent.capture.channel().texts(Poco::Message::PRIO_ERROR);
        // rfind from position 0 tests for a prefix. Each of the three pushes has to log its own
        // failure, so the count is 3 and not 1.
        EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                                [&](std::string const& text) { return text.rfind(failed, 0) == 0; }),
                  3)
            << (errors.empty() ? std::string() : errors.front());
        // Refused in the handshake (unknown authority) or after it (the address is not the certificate's).
        std::string const reason =
            scenario() == "otherAuthority" ? "SSL Exception" : "Certificate validation error";
        EXPECT_TRUE(agent.capture.channel().contains(failed + reason));
        auto const flags = statuses.samples();
        ASSERT_FALSE(flags.empty());
        // The first status recorded after activation has to be the fall to inactive caused by a
        // failed send.
        EXPECT_FALSE(flags.front().GetBool(0, 0));
    } else if (scenario() == "restarted") {
        agent.push(local, 1);
        agent.push(local, 2);
        post("sent-second");
        ASSERT_TRUE(reached("collector-back"));
        for (int value = 3; value < 3 + samples; ++value) {
            agent.push(local, value);
        }
        // Sample 3 meets the connection the kill broke. It has to get through with neither a
        // logged failure nor a status change.
        EXPECT_FALSE(agent.capture.channel().contains(failed)) << errorsOf(agent);
        EXPECT_TRUE(statuses.samples().empty());
    } else if (scenario() == "stopped") {
        for (int value = 1; value <= 3; ++value) {
            agent.push(local, value);
        }
        EXPECT_TRUE(statuses.samples().empty());
        post("sent-first");
        ASSERT_TRUE(reached("collector-stopped"));
        // The first send without a collector: it is logged as failed, turns the relay inactive,
        // and sample 4 is not sent again later.
        agent.push(local, 4);
        EXPECT_TRUE(agent.capture.channel().contains(failed));
        ASSERT_FALSE(statuses.samples().empty());
        EXPECT_FALSE(statuses.samples().front().GetBool(0, 0));
        // Active again after the retry interval, though the collector is still away.
        ASSERT_TRUE(arvolt::testsupport::waitUntil([&] { return agent.active("Leaf"); }));
        // The relay counts as active here, yet nobody receives, so 5 is lost like 4. The collector
        // checks that neither arrives.
        agent.push(local, 5);
        post("sent-while-stopped");
        ASSERT_TRUE(reached("collector-back"));
        // Pushes 6 to 25; the collector expects 25, that is 5 + samples, as its last value.
        for (int value = 6; value <= 5 + samples; ++value) {
            agent.push(local, value);
        }
        auto const flags = statuses.samples();
        // At least the fall to inactive after sample 4 and the return to active after the retry
        // interval.
        ASSERT_GE(flags.size(), 2u);
        EXPECT_FALSE(flags.front().GetBool(0, 0));
    } else {
        for (int value = 1; value <= samples; ++value) {
            agent.push(local, value);
        }
        EXPECT_FALSE(agent.capture.channel().contains(failed)) << errorsOf(agent);
        EXPECT_TRUE(statuses.samples().empty());
    }
    post("sender-done");
    passed();
}

TEST(RelayEndToEnd, SamplesPushedAtTheSenderArriveInOrderAtTheCollector)
{
    NetworkNamespace::run(NetworkNamespace::TwoHosts, [](NetworkNamespace& net) { runEnds(net, "plain"); });
}

TEST(RelayEndToEnd, SamplesArriveInOrderOverMutualTls)
{
    NetworkNamespace::run(NetworkNamespace::TwoHosts, [](NetworkNamespace& net) { runEnds(net, "tls"); });
}

TEST(RelayEndToEnd, WhileTheCollectorIsAwaySamplesAreDroppedAndLaterOnesArrive)
{
    NetworkNamespace::run(NetworkNamespace::TwoHosts, [](NetworkNamespace& net) { runEnds(net, "stopped"); });
}

// Samples 1 and 2 reach the first collector and 3 to 22 the second, which listens on the same
// ports.
TEST(RelayEndToEnd, ACollectorKilledAndStartedAgainBetweenTwoSamplesGetsEverySampleAfterIt)
{
    NetworkNamespace::run(NetworkNamespace::TwoHosts,
                          [](NetworkNamespace& net) { runEnds(net, "restarted"); });
}

TEST(RelayEndToEnd, ACollectorCertificateOfAnotherAuthorityFailsTheSend)
{
    NetworkNamespace::run(NetworkNamespace::TwoHosts,
                          [](NetworkNamespace& net) { runEnds(net, "otherAuthority"); });
}

TEST(RelayEndToEnd, ACollectorCertificateForAnotherAddressFailsTheSend)
{
    NetworkNamespace::run(NetworkNamespace::TwoHosts,
                          [](NetworkNamespace& net) { runEnds(net, "otherAddress"); });
}

} // namespace
