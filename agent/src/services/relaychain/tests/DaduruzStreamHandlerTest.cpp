/*
 * Exercises the parsing of announced texts, the building of stream paths and the handler that
 * sends samples as PATCH requests to a capturing server on the loopback address. Each handler test
 * announces the server's port, pushes samples into a local stream and compares the captured
 * requests, log texts and status changes. Requests are checked right after a push, whereas the
 * return to active comes later and has to be waited for. Handlers are declared after the Side they
 * use, so they are destroyed before it.
 */
#include "DaduruzStreamHandler.h"
#include "AnnouncedText.h"
#include "RelayFixture.h"

#include <arvolt/testsupport/CapturingHttpServer.h>
#include <arvolt/testsupport/TestCertificates.h>
#include <arvolt/testsupport/WaitUntil.h>

#include <Poco/Exception.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

using arvolt::testsupport::CapturedRequest;
using arvolt::testsupport::CapturingHttpServer;
using relaytest::Side;

// The port is 32 bits wide so that a test can announce one above 65535, such as the server's own
// port plus 65536.
std::string announced(std::uint32_t port, std::string const& resource,
                      std::string const& address = "127.0.0.1")
{
    return "ipAddress=" + address + ";restPort=" + std::to_string(port) + ";resource=" + resource;
}

std::string header(CapturedRequest const& request, std::string const& name)
{
    for (auto const& entry : request.headers) {
        if (Poco::icompare(entry.first, name) == 0) {
            return entry.second;
        }
    }
    return "<none>";
}

// The resource here names the local stream that is read. The stream written to on the collector
// comes from the announced text instead.
arvolt::SenderOptions options(std::int32_t retryInterval, std::string const& resource = "Line1.Temp")
{
    arvolt::SenderOptions made;
    made.Name = "R1";
    made.Resource = resource;
    made.RetryInterval = retryInterval;
    return made;
}

TEST(AnnouncedText, OnlyTheWholeFormMatchesAndItsPartsAreTaken)
{
    struct Case
    {
        char const* text;
        bool matches;
        char const* address;
        unsigned port;
        char const* resource;
    };
    Case const cases[] = {
        {"ipAddress=10.77.0.1;restPort=8080;resource=Line1.Temp", true, "10.77.0.1", 8080, "Line1.Temp"},
        {"ipAddress=999.1.22.333;restPort=1;resource=A", true, "999.1.22.333", 1, "A"},
        {"ipAddress=1.2.3.4;restPort=70000;resource=A;B=C", true, "1.2.3.4", 70000, "A;B=C"},
        {"ipAddress=1.2.3.4;restPort=4294967295;resource=a&b", true, "1.2.3.4", 4294967295u, "a&b"},
        {"restPort=8080;resource=A", false, "", 0, ""},
        {"ipAddress=1.2.3;restPort=8080;resource=A", false, "", 0, ""},
        {"ipAddress=1.2.3.4;restPort=;resource=A", false, "", 0, ""},
        {"ipAddress=1.2.3.4;restPort=-1;resource=A", false, "", 0, ""},
        {"ipAddress=1.2.3.4;restPort=80;resource=", false, "", 0, ""},
        {" ipAddress=1.2.3.4;restPort=80;resource=A", false, "", 0, ""},
        {"ipAddress=1.2.3.4444;restPort=80;resource=A", false, "", 0, ""},
        {"", false, "", 0, ""},
    };
    for (Case const& c : cases) {
        arvolt::AnnouncedCollector collector;
        // The parts are compared only after a match, so the rejected rows' empty address and zero
        // port are mere fillers.
        ASSERT_EQ(arvolt::parseAnnouncedText(c.text, collector), c.matches) << c.text;
        if (c.matches) {
            EXPECT_EQ(collector.address, c.address);
            EXPECT_EQ(collector.port, c.port);
            EXPECT_EQ(collector.resource, c.resource);
        }
    }
    arvolt::AnnouncedCollector collector;
    // 4294967296 is one more than 32 bits hold. The text has the right form, so the result is an
    // exception and not false as for a mismatch.
    EXPECT_THROW(arvolt::parseAnnouncedText("ipAddress=1.2.3.4;restPort=4294967296;resource=A", collector),
                 Poco::SyntaxException);
}

TEST(AnnouncedText, TheResourceBecomesTheStreamApiPathWithEmptyPiecesKept)
{
    struct Case
    {
        char const* resource;
        char separator;
        char const* path;
    };
    // "A..B" splits into "A", "" and "B", and the empty piece shows as a double slash. With '/' as
    // separator the dot in "B.C" is ordinary text.
    for (Case const& c :
         {Case{"Line1.Temp", '.', "/api/Streams/Line1/Temp"}, Case{"A..B", '.', "/api/Streams/A//B"},
          Case{"A", '.', "/api/Streams/A"}, Case{"A/B.C", '/', "/api/Streams/A/B.C"}}) {
        EXPECT_EQ(arvolt::streamApiPath(c.resource, c.separator), c.path) << c.resource;
    }
}

// The server is shared by the suite, while each test gets a new Side. Captured requests and the
// configured answer would therefore carry over between tests, and SetUp resets both.
class StreamHandler : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { server = new CapturingHttpServer(); }
    static void TearDownTestSuite() { delete server; }
    void SetUp() override
    {
        server->clear();
        server->answer(200, "");
    }

    static CapturingHttpServer* server;
    Side side;
};

CapturingHttpServer* StreamHandler::server = nullptr;

TEST_F(StreamHandler, EverySampleGoesOutAsOneHeaderFormPatchOnOneSession)
{
    arvolt::DaduruzStreamHandler handler(side.streams(), options(5), side.helper, side.captured.logger);
    handler.init(announced(server->port(), "Line1.Temp"));
    EXPECT_EQ(handler.targetPath(), "/api/Streams/Line1/Temp");
    for (int value : {1, 2, 3}) {
        side.push(value);
    }
    auto const requests = server->requests();
    ASSERT_EQ(requests.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        CapturedRequest const& seen = requests[static_cast<std::size_t>(i)];
        EXPECT_EQ(seen.method, "PATCH");
        EXPECT_EQ(seen.target, "/api/Streams/Line1/Temp");
        EXPECT_EQ(seen.contentType, "text/plain");
        EXPECT_EQ(header(seen, "X-AV-V1"), "true");
        // The value's case is not significant, hence toLower. Keep-alive asks the server to hold
        // the connection open for the next sample.
        EXPECT_EQ(Poco::toLower(header(seen, "Connection")), "keep-alive");
        // Request i has to carry sample i + 1, which checks the order as well as the bytes.
        EXPECT_EQ(seen.body, Side::bytesOf(side.sample(i + 1)));
        EXPECT_EQ(seen.contentLength, std::to_string(seen.body.size()));
    }
    // Success leaves the status alone.
    EXPECT_TRUE(side.activity().empty());
    EXPECT_TRUE(side.captured.channel->texts(Poco::Message::PRIO_ERROR).empty());
}

TEST_F(StreamHandler, APortAboveTheLastIsTakenModuloAndAnEmptyPieceGivesTwoSlashes)
{
    // The fixture's Side does not have a stream with an empty piece in its name, so this test
    // makes its own.
    Side other("A..B");
    arvolt::DaduruzStreamHandler handler(other.streams(), options(5, "A..B"), other.helper,
                                         other.captured.logger);
    // Adding 65536 leaves the port unchanged modulo 65536: 8080 would be announced as 73616 and
    // come back as 8080. The request can only arrive when that reduction is made.
    handler.init(announced(server->port() + 65536u, "A..B"));
    other.push(7);
    EXPECT_EQ(server->onlyRequest().target, "/api/Streams/A//B");
}

TEST_F(StreamHandler, AFailedSendIsLoggedDroppedAndTheStatusComesBackAfterTheInterval)
{
    server->answer(404, "no stream here");
    arvolt::DaduruzStreamHandler handler(side.streams(), options(1), side.helper, side.captured.logger);
    handler.init(announced(server->port(), "Line1.Temp"));
    side.push(1);
    // The server's answer body is part of the logged text, so the collector's reason can be read
    // on the sender's side.
    EXPECT_TRUE(side.captured.channel->contains(
        "Error while sending the patch request: Invalid response received from server: no stream here"));
    // The failure gives the first status, false, and the end of the one-second interval the
    // second, true.
    ASSERT_TRUE(side.waitForStatuses(2));
    EXPECT_EQ(side.activity(), (std::vector<bool>{false, true}));
    // Nothing was sent again.
    EXPECT_EQ(server->requests().size(), 1u);
}

TEST_F(StreamHandler, EachFailureSchedulesItsOwnRetryAndSendsGoOnWhileInactive)
{
    server->answer(500, "busy");
    arvolt::DaduruzStreamHandler handler(side.streams(), options(0), side.helper, side.captured.logger);
    handler.init(announced(server->port(), "Line1.Temp"));
    for (int value = 1; value <= 10; ++value) {
        side.push(value);
    }
    // Ten failed sends give ten inactive and ten active statuses, 20 in all. With an interval of 0
    // a return to active can fall between later failures, so the flags are counted and not
    // compared in order.
    ASSERT_TRUE(side.waitForStatuses(20));
    auto const flags = side.activity();
    EXPECT_EQ(std::count(flags.begin(), flags.end(), false), 10);
    EXPECT_EQ(std::count(flags.begin(), flags.end(), true), 10);
    EXPECT_EQ(server->requests().size(), 10u);
}

TEST_F(StreamHandler, ASamplePushedWhileInactiveIsStillSent)
{
    server->answer(404, "");
    // An hour's interval keeps the status inactive for the whole test, so the second sample is
    // certain to be pushed in that state.
    arvolt::DaduruzStreamHandler handler(side.streams(), options(3600), side.helper, side.captured.logger);
    handler.init(announced(server->port(), "Line1.Temp"));
    side.push(1);
    server->answer(200, "");
    side.push(2);
    ASSERT_EQ(server->requests().size(), 2u);
    EXPECT_EQ(server->requests()[1].body, Side::bytesOf(side.sample(2)));
    // The one entry is the first failure's: a successful send does not make the status active
    // again, only the interval does.
    EXPECT_EQ(side.activity(), std::vector<bool>{false});
}

TEST_F(StreamHandler, AnUnreachableCollectorIsAFailedSendWithTheSessionsText)
{
    CapturingHttpServer gone;
    // The port is read while the server still runs and then given up, which leaves an address
    // where nothing listens.
    std::uint16_t const port = gone.port();
    gone.stop();
    arvolt::DaduruzStreamHandler handler(side.streams(), options(0), side.helper, side.captured.logger);
    handler.init(announced(port, "Line1.Temp"));
    side.push(1);
    EXPECT_TRUE(side.captured.channel->contains("Error while sending the patch request: "));
    ASSERT_TRUE(side.waitForStatuses(2));
    EXPECT_EQ(side.activity(), (std::vector<bool>{false, true}));
}

TEST_F(StreamHandler, ATextOfAnotherFormSubscribesWithoutClientAndEverySampleFails)
{
    arvolt::DaduruzStreamHandler handler(side.streams(), options(0), side.helper, side.captured.logger);
    handler.init("restPort=8080;resource=Line1.Temp");
    EXPECT_TRUE(side.captured.channel->contains("is not of the form"));
    side.push(1);
    side.push(2);
    // One error comes from init, which logs the unusable text without throwing, and one from each
    // of the two samples.
    EXPECT_EQ(side.captured.channel->texts(Poco::Message::PRIO_ERROR).size(), 3u);
    EXPECT_TRUE(side.captured.channel->contains("Error while sending the patch request: No collector"));
    // Each of the two failed samples gives an inactive and then an active status, so four are
    // awaited.
    ASSERT_TRUE(side.waitForStatuses(4));
    auto const flags = side.activity();
    EXPECT_EQ(std::count(flags.begin(), flags.end(), true), 2);
    EXPECT_TRUE(server->requests().empty());
}

// Two causes are told apart: a port too large for 32 bits in the announced text, and a good text
// whose local stream does not exist. The second check leaves the exception's type open.
TEST_F(StreamHandler, UnusableTextsAndAMissingLocalStreamMakeInitThrow)
{
    arvolt::DaduruzStreamHandler tooLarge(side.streams(), options(0), side.helper, side.captured.logger);
    EXPECT_THROW(tooLarge.init("ipAddress=127.0.0.1;restPort=99999999999;resource=A"), Poco::SyntaxException);
    arvolt::DaduruzStreamHandler missing(side.streams(), options(0, "No.Such"), side.helper,
                                         side.captured.logger);
    EXPECT_ANY_THROW(missing.init(announced(server->port(), "Line1.Temp")));
}

TEST_F(StreamHandler, AfterUnsubscribeNothingIsSentAndASecondInitSendsOnce)
{
    arvolt::DaduruzStreamHandler handler(side.streams(), options(0), side.helper, side.captured.logger);
    handler.init(announced(server->port(), "Line1.Temp"));
    // The second init must replace the first subscription as well as the target. Were the first
    // one kept, the single push below would give two requests.
    handler.init(announced(server->port(), "Line2.Temp"));
    EXPECT_EQ(handler.targetPath(), "/api/Streams/Line2/Temp");
    side.push(1);
    EXPECT_EQ(server->requests().size(), 1u);
    handler.unsubscribe();
    side.push(2);
    EXPECT_EQ(server->requests().size(), 1u);
    EXPECT_FALSE(side.stream->hasSubscriptions());
}

// Both directions of certificate checking are covered: the client CA given to the server makes it
// check the sender, and each case's CA is what the sender checks the server against. Exactly one
// side is made to refuse in each failing case.
TEST(StreamHandlerTls, TheSenderShowsItsCertificateAndChecksTheCollectors)
{
    arvolt::testsupport::TestCertificates const certificates;
    CapturingHttpServer::Options tls;
    tls.certificateFile = certificates.serverCertificate();
    tls.keyFile = certificates.serverKey();
    tls.clientCaFile = certificates.caFile();
    CapturingHttpServer server(tls);
    server.answer(200, "");
    struct Case
    {
        std::string ca;
        std::string certificate;
        std::string key;
        bool arrives;
    };
    Case const cases[] = {
        {certificates.caFile(), certificates.clientCertificate(), certificates.clientKey(), true},
        // The collector's certificate is of an authority the sender does not know.
        {certificates.strangerCertificate(), certificates.clientCertificate(), certificates.clientKey(),
         false},
        // The collector does not know the sender's authority.
        {certificates.caFile(), certificates.strangerCertificate(), certificates.strangerKey(), false},
    };
    for (Case const& c : cases) {
        Side side;
        server.clear();
        arvolt::SenderOptions sender = options(0);
        // The values are matched by position to Enable, CALocation, CertFilePath, PrivateKeyFile
        // and PassPhrase. Four of them are strings, so a changed field order would still compile
        // and mix them up.
        sender.SSLOptions = {true, c.ca, c.certificate, c.key, ""};
        arvolt::DaduruzStreamHandler handler(side.streams(), sender, side.helper, side.captured.logger);
        // init succeeds even with certificates that will be refused, because the handshake belongs
        // to the first send. The refusal then shows as a failed send.
        handler.init(announced(server.port(), "Line1.Temp"));
        side.push(1);
        side.push(2);
        if (c.arrives) {
            ASSERT_EQ(server.requests().size(), 2u);
            // The second request is inspected to show that the client's certificate is still known
            // after the first exchange.
            EXPECT_EQ(server.requests()[1].clientCertificateSubject, "CN=client");
            EXPECT_TRUE(side.activity().empty());
        } else {
            EXPECT_TRUE(server.requests().empty());
            EXPECT_TRUE(side.captured.channel->contains("Error while sending the patch request: "));
        }
    }
}

// A restart leaves the sender with a connection that the server has closed. The next push has to
// notice this and connect anew without losing its sample or reporting a failure, over plain HTTP
// and over TLS alike.
TEST(StreamHandlerRestart, AfterAQuickCollectorRestartEverySampleArrives)
{
    arvolt::testsupport::TestCertificates const certificates;
    for (bool const tls : {false, true}) {
        SCOPED_TRACE(tls ? "TLS" : "plain");
        CapturingHttpServer::Options serverOptions;
        arvolt::SenderOptions sender = options(5);
        if (tls) {
            serverOptions.certificateFile = certificates.serverCertificate();
            serverOptions.keyFile = certificates.serverKey();
            serverOptions.clientCaFile = certificates.caFile();
            sender.SSLOptions = {true, certificates.caFile(), certificates.clientCertificate(),
                                 certificates.clientKey(), ""};
        }
        CapturingHttpServer server(serverOptions);
        server.answer(200, "");
        Side side;
        arvolt::DaduruzStreamHandler handler(side.streams(), sender, side.helper, side.captured.logger);
        handler.init(announced(server.port(), "Line1.Temp"));
        side.push(1);
        // The restart closes the kept connection; no sample is sent meanwhile.
        server.stop();
        // The collector is not announced again, so the restarted server has to be reachable on the
        // port given to init.
        server.restart();
        side.push(2);
        side.push(3);
        auto const requests = server.requests();
        ASSERT_EQ(requests.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(requests[static_cast<std::size_t>(i)].body, Side::bytesOf(side.sample(i + 1)));
        }
        EXPECT_TRUE(side.captured.channel->texts(Poco::Message::PRIO_ERROR).empty());
        // A failed send would have set the status inactive, so an empty list shows that the
        // reconnection did not count as one.
        EXPECT_TRUE(side.activity().empty());
    }
}

TEST(StreamHandlerTls, ABadKeyFileOrPassPhraseMakesInitThrow)
{
    arvolt::testsupport::TestCertificates const certificates;
    Side side;
    arvolt::SenderOptions sender = options(0);
    sender.SSLOptions = {true, certificates.caFile(), certificates.clientCertificate(), "/no/such.key", ""};
    arvolt::DaduruzStreamHandler handler(side.streams(), sender, side.helper, side.captured.logger);
    // The key path does not exist, so init throws while it prepares the TLS client and port 1 is
    // never contacted.
    EXPECT_THROW(handler.init(announced(1, "Line1.Temp")), Poco::Exception);
    // The exception must come before the handler subscribes, or the local stream would keep
    // notifying a handler that was never set up.
    EXPECT_FALSE(side.stream->hasSubscriptions());
}

} // namespace
