/*
 * Tests the gate end to end: gates are configured from XML, listen on free local ports and are
 * asked over real HTTP, and the answers, the parsed options, the log and the settings written back
 * are checked. The fixture owns the gates together with the agent and the captured logger they
 * work on, and stops them after the test. The static file tests build on it and also move the
 * process's working directory, which must be put back. The test of the default port stands alone,
 * because it needs a network namespace in which that port is free.
 */
#include "WebGate.h"
#include "WebGateFixture.h"
#include "WebGatePrivate.h"

#include <arvolt/mockyard/NetworkNamespace.h>
#include <arvolt/serialization/XmlArchive.h>
#include <arvolt/testsupport/LogCapture.h>
#include <arvolt/testsupport/TestCertificates.h>

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/NetException.h>
#include <Poco/Path.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <sstream>

using arvolt::testHelper::NetworkNamespace;
using webgatetest::Agent;
using webgatetest::Answer;
using webgatetest::call;

namespace {

// Instances of this program's own on one agent, logging into a capture.
class WebGateServerTest : public ::testing::Test
{
protected:
    // Also reaches gates whose init threw or was never called, so shutdown must cope with a gate
    // that serves nothing.
    void TearDown() override
    {
        for (auto& gate : gates) {
            gate->shutdown();
        }
    }

    // The vector holds pointers, so a reference handed out earlier stays valid when a later call
    // makes the vector grow. The new gate does not listen until init.
    arvolt::WebGate& gate()
    {
        gates.push_back(std::make_unique<arvolt::WebGate>(captured.logger));
        return *gates.back();
    }

    // init's exception text, or "".
    std::string init(arvolt::WebGate& gate, std::string const& settings)
    {
        // The settings are pasted in as raw XML, so callers pass whole elements and several can
        // simply be joined, as in port(number) + "<ServiceRoot>Rest</ServiceRoot>".
        std::istringstream text("<Service Name=\"gate\" Type=\"WebGate\">" + settings + "</Service>");
        arvolt::core::serialization::XmlArchive archive(text);
        arvolt::ServiceArgs args = agent.args();
        // The agent's arguments bring a logger of their own. It is replaced so that init gets the
        // same captured logger as the constructor.
        args.logger = &captured.logger;
        try {
            // A configuration error arrives as an exception. Turning it into text lets one
            // comparison cover both outcomes, with the empty string standing for success.
            gate.init(archive.GetRoot(), args);
        } catch (std::exception const& e) {
            return e.what();
        }
        return "";
    }

    // Serializes into a new archive with the root Service and returns the whole document, XML
    // declaration included, so that tests can compare it exactly or search it.
    static std::string written(arvolt::WebGate const& gate)
    {
        arvolt::core::serialization::XmlArchive archive("Service");
        arvolt::core::serialization::NodeRef root = archive.GetRoot();
        gate.serialize(root);
        std::ostringstream out;
        archive.Save(out);
        return out.str();
    }

    static std::string port(std::uint16_t number) { return "<Port>" + std::to_string(number) + "</Port>"; }

    // True when the request ends in a Poco exception, such as a refused connection. An HTTP answer
    // of any status, even a 404, gives false, because then something is still listening.
    static bool refused(std::uint16_t number)
    {
        try {
            call("127.0.0.1", number, "GET", "/api/Streams");
        } catch (Poco::Exception const&) {
            return true;
        }
        return false;
    }

    // Members are destroyed in reverse order, so the gates go first, before the logger and the
    // agent that they were given.
    Agent agent;
    arvolt::testsupport::CapturedLogger captured{Poco::Message::PRIO_INFORMATION};
    std::vector<std::unique_ptr<arvolt::WebGate>> gates;
};

// Each row gets its own gate and port, so a refused configuration cannot disturb the next row.
// Earlier gates keep running until TearDown.
TEST_F(WebGateServerTest, ConfigurationTable)
{
    // Error texts are compared whole, so these must match the server's messages character for
    // character.
    std::string const root =
        "Invalid Service root configured, only alphabeticcharacters are allowed as ServiceRoot";
    std::string const usage = "SSLOptions::Usage - invalid value";
    std::string const mode = "SSLOptions::VerificationMode - invalid value";
    struct Case
    {
        std::string settings;
        std::string error;     // "" when init succeeds
        std::string uri;       // answered 200 when init succeeds
        std::string mediaType; // of that answer
    };
    // The rows fix these rules. A service root consists of letters in either case, so a digit, a
    // hyphen or an empty text is refused. The transfer format ignores case, and an unknown one
    // falls back to JSON. The TLS texts are checked only when Enable is true, which may be given
    // as an element or an attribute. Usage is checked before VerificationMode, so the row with x
    // and y reports Usage. Lower-case spellings of both are refused.
    std::vector<Case> const cases{
        {"<ServiceRoot>api1</ServiceRoot>", root, "", ""},
        {"<ServiceRoot></ServiceRoot>", root, "", ""},
        {"<ServiceRoot>a-b</ServiceRoot>", root, "", ""},
        {"<ServiceRoot>Rest</ServiceRoot>", "", "/Rest/Streams", "application/json"},
        {"", "", "/api/Streams", "application/json"},
        {"<TransferFormat>yaml</TransferFormat>", "", "/api/Types", "application/json"},
        {"<TransferFormat>XML</TransferFormat>", "", "/api/Types", "application/xml"},
        {"<SSLOptions><Enable>true</Enable><Usage>CLIENT_USE</Usage></SSLOptions>", usage, "", ""},
        {"<SSLOptions><Enable>true</Enable><Usage>server_use</Usage></SSLOptions>", usage, "", ""},
        {"<SSLOptions Enable=\"true\"><Usage>nonsense</Usage></SSLOptions>", usage, "", ""},
        {"<SSLOptions><Enable>true</Enable><Usage>x</Usage><VerificationMode>y</VerificationMode></"
         "SSLOptions>",
         usage, "", ""},
        {"<SSLOptions><Enable>true</Enable><VerificationMode>verify_none</VerificationMode></SSLOptions>",
         mode, "", ""},
        {"<SSLOptions><Usage>nonsense</Usage><VerificationMode>y</VerificationMode></SSLOptions>", "",
         "/api/Streams", "application/json"},
        {"<SSLOptions><Enable>false</Enable><Usage>nonsense</Usage></SSLOptions>", "", "/api/Streams",
         "application/json"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.settings);
        // A port of the row's own also makes the refusal check meaningful, since no gate of an
        // earlier row answers there.
        std::uint16_t const number = arvolt::testsupport::freePort();
        arvolt::WebGate& instance = gate();
        EXPECT_EQ(init(instance, port(number) + c.settings), c.error);
        if (c.error.empty()) {
            Answer const answer = call("127.0.0.1", number, "GET", c.uri);
            EXPECT_EQ(answer.status, 200);
            EXPECT_EQ(answer.contentType, c.mediaType);
        } else {
            // A failed init must not leave a listener behind.
            EXPECT_TRUE(refused(number));
        }
    }
}

// Runs three inits on one server, and each set of checks builds on the values the init before it
// left, so their order matters.
TEST_F(WebGateServerTest, EveryTlsKeyIsReadAndAnAbsentOneKeepsItsValue)
{
    std::uint16_t const number = arvolt::testsupport::freePort();
    // Uses the inner class directly because its parsed options can be read. It is not among the
    // fixture's gates, so the test has to shut it down itself.
    arvolt::WebGatePrivate server(captured.logger);
    // There is no catch here: an exception from init fails the test, so each of these
    // configurations must be accepted.
    auto initWith = [&](std::string const& settings) {
        std::istringstream text("<Service>" + port(number) + settings + "</Service>");
        arvolt::core::serialization::XmlArchive archive(text);
        server.init(archive.GetRoot(), agent.args());
    };
    // The fallback checked after the second init relies on these values: an unreadable
    // SessionTimeOut must return to 200.
    arvolt::SSLOptions const defaults;
    EXPECT_EQ(defaults.SessionTimeOut, 200);
    EXPECT_EQ(defaults.SessionCacheSize, 10);
    EXPECT_EQ(defaults.VerificationDepth, 10);
    EXPECT_EQ(defaults.SocketBackLog, 10);
    EXPECT_FALSE(defaults.Enable);
    EXPECT_FALSE(defaults.EnableExtendedCertificateVerification);
    EXPECT_FALSE(defaults.DisableStatelessSessionResumption);

    // Enable stays false, so none of the texts is checked.
    initWith(
        "<SSLOptions Usage=\"first\"><CALocation>ca/dir/</CALocation><CertificateFile>c.pem</CertificateFile>"
        "<PrivateKeyFile>k.pem</PrivateKeyFile><Usage>TLSV1_2_SERVER_USE</Usage>"
        "<VerificationMode>VERIFY_ONCE</VerificationMode><SessionTimeOut>30</SessionTimeOut>"
        "<SessionCacheSize>5</SessionCacheSize><VerificationDepth>3</VerificationDepth>"
        "<SocketBackLog>7</SocketBackLog><EnableExtendedCertificateVerification>true"
        "</EnableExtendedCertificateVerification><DisableStatelessSessionResumption>true"
        "</DisableStatelessSessionResumption><Unknown>x</Unknown><Enable>yes?</Enable></SSLOptions>");
    // This is a copy, so it has to be fetched again after the next init.
    arvolt::SSLOptions read = server.tlsOptions();
    EXPECT_EQ(read.CALocation, "ca/dir/");
    EXPECT_EQ(read.CertificateFile, "c.pem");
    EXPECT_EQ(read.PrivateKeyFile, "k.pem");
    EXPECT_EQ(read.Usage, "TLSV1_2_SERVER_USE"); // the element after the attribute
    EXPECT_EQ(read.VerificationMode, "VERIFY_ONCE");
    EXPECT_EQ(read.SessionTimeOut, 30);
    EXPECT_EQ(read.SessionCacheSize, 5);
    EXPECT_EQ(read.VerificationDepth, 3);
    EXPECT_EQ(read.SocketBackLog, 7);
    EXPECT_TRUE(read.EnableExtendedCertificateVerification);
    EXPECT_TRUE(read.DisableStatelessSessionResumption);
    // The text "yes?" is no readable boolean, so Enable takes its default, false.
    EXPECT_FALSE(read.Enable);

    // Absent keys keep the earlier values; unreadable numbers take their defaults.
    initWith("<SSLOptions><SessionTimeOut>soon</SessionTimeOut><Usage>SERVER_USE</Usage></SSLOptions>");
    read = server.tlsOptions();
    // The timeout was 30 after the first init. "soon" cannot be read as a number, so it becomes
    // 200 and does not stay at 30, while the absent SessionCacheSize stays 5.
    EXPECT_EQ(read.SessionTimeOut, 200);
    EXPECT_EQ(read.Usage, "SERVER_USE");
    EXPECT_EQ(read.SessionCacheSize, 5);
    EXPECT_EQ(read.CALocation, "ca/dir/");
    // Enable is still false, so the port answers plain HTTP in spite of all the TLS keys.
    EXPECT_EQ(call("127.0.0.1", number, "GET", "/api/Streams").status, 200);

    // The server keys are read again each time; unreadable ones take their defaults.
    initWith("<AllowCrossDomainAccess>perhaps</AllowCrossDomainAccess><TransferFormat>XML</TransferFormat>");
    EXPECT_FALSE(server.restOptions().AllowCrossDomainAccess);
    EXPECT_EQ(server.restOptions().TransferFormat, arvolt::TransferFormat::XML);
    // No ServiceRoot was given in this init, so the default is in force.
    EXPECT_EQ(server.restOptions().ServiceRoot, "api");
    EXPECT_EQ(server.restOptions().Port, number);
    server.shutdown();
}

TEST_F(WebGateServerTest, WritesItsSettingsBack)
{
    // A gate that was never initialised writes its defaults. WebPageFolder has none and is left
    // out of the text.
    arvolt::WebGate& fresh = gate();
    EXPECT_EQ(written(fresh), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Service>\n"
                              "  <ServiceRoot>api</ServiceRoot>\n"
                              "  <AllowCrossDomainAccess>false</AllowCrossDomainAccess>\n"
                              "  <Port>8080</Port>\n  <TransferFormat>json</TransferFormat>\n</Service>\n");
    std::uint16_t const number = arvolt::testsupport::freePort();
    arvolt::WebGate& configured = gate();
    // The Usage "x" does no harm here, because TLS is not enabled and the text is therefore not
    // checked.
    ASSERT_EQ(
        init(configured,
             port(number) +
                 "<WebPageFolder>www</WebPageFolder><ServiceRoot>Rest</ServiceRoot>"
                 "<AllowCrossDomainAccess>true</AllowCrossDomainAccess><TransferFormat>Xml</TransferFormat>"
                 "<SSLOptions><Usage>x</Usage></SSLOptions>"),
        "");
    std::string const text = written(configured);
    // The parsed values are written, not the original texts: the format given as "Xml" comes back
    // as "xml".
    for (std::string const& part : std::vector<std::string>{
             "<WebPageFolder>www</WebPageFolder>", "<ServiceRoot>Rest</ServiceRoot>",
             "<AllowCrossDomainAccess>true</AllowCrossDomainAccess>",
             "<Port>" + std::to_string(number) + "</Port>", "<TransferFormat>xml</TransferFormat>"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
    }
    // The TLS settings are not written back, although this gate was given some.
    EXPECT_EQ(text.find("SSLOptions"), std::string::npos);
}

// Every init here names the same port, so a successful one has to release it from the running
// server before the new one can listen, while a refused configuration must be noticed before the
// running server is touched.
TEST_F(WebGateServerTest, ASecondInitServesAgainAndAFailedOneKeepsTheServer)
{
    std::uint16_t const number = arvolt::testsupport::freePort();
    arvolt::WebGate& instance = gate();
    ASSERT_EQ(init(instance, port(number)), "");
    // A connection of the old server, kept alive after its first answer.
    Poco::Net::HTTPClientSession session("127.0.0.1", number);
    session.setKeepAlive(true);
    EXPECT_EQ(call(session, "GET", "/api/Streams").status, 200);
    // The socket itself is kept for the later read. Another request through the session could
    // quietly open a new connection and hide that the old one had ended.
    Poco::Net::StreamSocket& kept = session.socket();
    ASSERT_EQ(init(instance, port(number) + "<ServiceRoot>Rest</ServiceRoot>"), "");
    EXPECT_EQ(call("127.0.0.1", number, "GET", "/Rest/Streams").status, 200);
    // The new root replaces the old one, so the path that answered 200 a moment ago is now
    // unknown.
    EXPECT_EQ(call("127.0.0.1", number, "GET", "/api/Streams").body, "Not Found");
    // The old server's connections went with it.
    kept.setReceiveTimeout(Poco::Timespan(30, 0));
    char byte = 0;
    try {
        // Zero bytes mean an orderly close, and a reset is accepted as well. A timeout is not
        // caught, so a connection left open fails the test.
        EXPECT_EQ(kept.receiveBytes(&byte, 1), 0);
    } catch (Poco::Net::ConnectionResetException const&) {
    }

    EXPECT_EQ(
        init(instance, port(number) + "<SSLOptions><Enable>true</Enable><Usage>bad</Usage></SSLOptions>"),
        "SSLOptions::Usage - invalid value");
    EXPECT_EQ(call("127.0.0.1", number, "GET", "/Rest/Streams").status, 200);
    // The refused init must leave the stored settings alone too, not just the listener.
    EXPECT_NE(written(instance).find("<ServiceRoot>Rest</ServiceRoot>"), std::string::npos);

    instance.shutdown();
    EXPECT_TRUE(refused(number));
    // A gate can be started again after shutdown. No root is given this time, so "Rest" is
    // forgotten and the path is under "api" again.
    ASSERT_EQ(init(instance, port(number)), "");
    EXPECT_EQ(call("127.0.0.1", number, "GET", "/api/Streams").status, 200);
}

TEST_F(WebGateServerTest, CrossDomainAccessOpensTheOrigin)
{
    std::uint16_t const number = arvolt::testsupport::freePort();
    ASSERT_EQ(init(gate(), port(number) + "<AllowCrossDomainAccess>true</AllowCrossDomainAccess>"), "");
    Answer const get = call("127.0.0.1", number, "GET", "/api/Streams");
    EXPECT_EQ(get.headers.get("Access-Control-Allow-Origin", ""), "*");
    // An ordinary answer carries the open origin but not the list of permitted headers. That list
    // belongs to the OPTIONS answer, which browsers ask for before a cross-origin request.
    EXPECT_FALSE(get.headers.has("Access-Control-Allow-Headers"));
    Answer const options = call("127.0.0.1", number, "OPTIONS", "/api/Streams");
    EXPECT_EQ(options.headers.get("Access-Control-Allow-Origin", ""), "*");
    EXPECT_EQ(options.headers.get("Access-Control-Allow-Methods", ""), "GET,DELETE,PATCH,OPTIONS");
    EXPECT_EQ(options.headers.get("Access-Control-Allow-Headers", ""), "Content-Type,Accept,X-Custom-Header");
}

// Static files are looked up relative to the working directory, which the test moves into a
// folder of its own.
class WebGateStaticTest : public WebGateServerTest
{
protected:
    // The old directory is noted before the change so that TearDown can return to it. The two
    // index files differ in content, so an answer shows which folder it came from.
    void SetUp() override
    {
        previous = Poco::Path::current();
        ASSERT_EQ(::chdir(folder.path().c_str()), 0);
        folder.write("www/index.html", "<h1>plant</h1>");
        folder.write("www/sub/page.html", "page");
        folder.write("srv/www/index.html", "served from srv");
    }

    void TearDown() override
    {
        // The gates stop while their relative folders still resolve. The process then leaves the
        // temporary folder before the member that owns it is destroyed.
        WebGateServerTest::TearDown();
        ASSERT_EQ(::chdir(previous.c_str()), 0);
    }

    arvolt::testsupport::TempDir folder;
    std::string previous;
};

TEST_F(WebGateStaticTest, FilesComeFromTheFolderBelowTheWorkingDirectory)
{
    std::uint16_t const www = arvolt::testsupport::freePort();
    std::uint16_t const srv = arvolt::testsupport::freePort();
    std::uint16_t const none = arvolt::testsupport::freePort();
    ASSERT_EQ(init(gate(), port(www) + "<WebPageFolder>www</WebPageFolder>"), "");
    // The leading slash does not make the path absolute: the file is found in srv/www below the
    // working directory.
    ASSERT_EQ(init(gate(), port(srv) + "<WebPageFolder>/srv/www</WebPageFolder>"), "");
    // Without a WebPageFolder, this gate serves no files at all.
    ASSERT_EQ(init(gate(), port(none)), "");
    struct Case
    {
        std::uint16_t port;
        std::string method;
        std::string uri;
        int status;
        std::string body;
    };
    // The two 404 bodies differ. With a line end, the path was looked up as a file and could not
    // be sent, which also holds for the directory /sub. Without one, no file was tried, as for "/"
    // or on the gate without a folder. Methods other than GET on a file give 405 with an empty
    // body.
    std::vector<Case> const cases{
        {www, "GET", "/index.html", 200, "<h1>plant</h1>"},
        {www, "GET", "/sub/page.html", 200, "page"},
        {www, "GET", "/sub/./page.html", 200, "page"},         // "." keeps only its "/"
        {www, "GET", "/../index.html", 200, "<h1>plant</h1>"}, // ".." never climbs out
        {www, "GET", "/../etc/passwd", 404, "Not Found\n"},
        {www, "GET", "/missing.html", 404, "Not Found\n"},
        {www, "GET", "/sub", 404, "Not Found\n"},
        {www, "GET", "/", 404, "Not Found"},
        {www, "POST", "/index.html", 405, ""},
        {www, "DELETE", "/index.html", 405, ""},
        {srv, "GET", "/index.html", 200, "served from srv"},
        {none, "GET", "/index.html", 404, "Not Found"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.method + " " + c.uri);
        Answer const answer = call("127.0.0.1", c.port, c.method, c.uri);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body, c.body);
    }
    Answer const file = call("127.0.0.1", www, "GET", "/index.html");
    // Cross-domain access is off here, so the origin header names the gate's own address and port
    // instead of "*".
    EXPECT_EQ(file.headers.get("Access-Control-Allow-Origin", ""), "127.0.0.1:" + std::to_string(www));
    EXPECT_FALSE(file.headers.has("Access-Control-Allow-Methods"));
    EXPECT_TRUE(captured.channel->contains("File request from client 127.0.0.1:"));
    // Shows how the path was made: from /../etc/passwd the ".." is dropped and its slash kept,
    // which gives www/ followed by /etc/passwd, still below the folder.
    EXPECT_TRUE(captured.channel->contains("Could not send file with path 'www//etc/passwd'. Reason: "));
}

TEST(WebGateDefaultsTest, WithoutKeysTheApiAnswersUnderApiOnPort8080)
{
    // Port 8080 is free only in a network namespace of the test's own.
    NetworkNamespace::run(NetworkNamespace::OneHost, [](NetworkNamespace&) {
        // Agent and gate are created inside the callback so that their sockets belong to the new
        // namespace.
        Agent agent;
        arvolt::WebGate gate(*agent.dummy().getLogger());
        // The root element is empty, so every setting has to come from its default.
        arvolt::core::serialization::XmlArchive archive("Service");
        gate.init(archive.GetRoot(), agent.args());
        EXPECT_EQ(call("127.0.0.1", 8080, "GET", "/api/Streams").status, 200);
        // An answer on the host address as well shows that the gate does not listen on loopback
        // alone.
        EXPECT_EQ(call(NetworkNamespace::hostAddress, 8080, "GET", "/api/Types").status, 200);
        arvolt::core::serialization::XmlArchive back("Service");
        arvolt::core::serialization::NodeRef root = back.GetRoot();
        gate.serialize(root);
        std::ostringstream text;
        back.Save(text);
        EXPECT_EQ(text.str(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Service>\n"
                              "  <ServiceRoot>api</ServiceRoot>\n"
                              "  <AllowCrossDomainAccess>false</AllowCrossDomainAccess>\n"
                              "  <Port>8080</Port>\n  <TransferFormat>json</TransferFormat>\n</Service>\n");
        // No fixture stops this gate, so the test does it before gate and agent go out of scope.
        gate.shutdown();
    });
}

} // namespace
