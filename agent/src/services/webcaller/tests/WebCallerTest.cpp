/*
 * Runs the webcaller bundle inside an agent against local test servers. The fixture installs the
 * bundle and an output stream, create() builds a service from XML fragments, and call() runs its
 * "Request" member and reads back the result sample. Tests then compare up to three things: that
 * result, the samples in the output stream and the requests that the servers recorded. The servers
 * are shared by the whole suite and reset before each test; peers that misbehave are made by the
 * tests that need them.
 */
#include <arvolt/mockyard/DummyArvolt.h>
#include <arvolt/plugbay/BundleRepository.h>
#include <arvolt/serialization/XmlArchive.h>
#include <arvolt/service/ExecutionObject.h>
#include <arvolt/service/MethodDescriptor.h>
#include <arvolt/service/ServiceArgs.h>
#include <arvolt/service/ServiceDescriptor.h>
#include <arvolt/service/ServiceRepository.h>
#include <arvolt/streamcore/BaseType.h>
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>
#include <arvolt/testsupport/CapturingHttpServer.h>
#include <arvolt/testsupport/HostilePeer.h>
#include <arvolt/testsupport/ResidentGrowth.h>
#include <arvolt/testsupport/WaitUntil.h>

#include <Poco/File.h>
#include <Poco/FileStream.h>
#include <Poco/OSP/Bundle.h>
#include <Poco/TemporaryFile.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using arvolt::CallerId;
using arvolt::HistoryStream;
using arvolt::core::streamcore::Sample;
using arvolt::core::streamcore::StreamType;
using arvolt::testsupport::HostilePeer;
using Behaviour = HostilePeer::Behaviour;
using arvolt::testsupport::TestHttpServers;
using arvolt::utils::Version;

namespace {

// Copied out of the result sample, so that it outlives the streams that call() creates.
struct Result
{
    bool status;
    std::string message;
};

// The default answer covers the lenient cases as well: a population given as text, one given as a
// number, and a member "extra" that no entry of the output type asks for.
std::string const places = "[{\"city\":\"Aran\",\"population\":\"12\"},"
                           "{\"city\":\"Bel\",\"population\":3,\"extra\":true}]";

// A running agent with the webcaller bundle, an output stream "test.places" {city String, population
// Int64}, and the plain, HTTPS and mutual TLS servers of the test CA, which is also the system store.
class WebCallerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // OpenSSL takes its default CA file from SSL_CERT_FILE. It is set before any test builds a
        // context that loads the default CAs, so the system store verifies the test servers.
        servers = new TestHttpServers();
        ::setenv("SSL_CERT_FILE", servers->certificates.caFile().c_str(), 1);
    }

    static void TearDownTestSuite()
    {
        ::unsetenv("SSL_CERT_FILE");
        delete servers;
        servers = nullptr;
    }

    void SetUp() override
    {
        // The servers outlive a test, so the answer and the recorded requests of the previous one
        // must not carry over.
        servers->reset(200, places);
        base.createDirectories();
        Poco::File(base.path() + "/bundles").createDirectories();
        Poco::File(base.path() + "/codeCache").createDirectories();
        agent.reset(new arvolt::DummyArvolt(base.path() + "/agent", base.path() + "/agent.log"));
        Poco::FileInputStream archive(WEBCALLER_BUNDLE);
        // The bundle brings the "WebCaller" types along, so it is started before they are looked
        // up at the end of this method.
        agent->getBundleRepo()->installBundle(archive)->start();
        auto* types = agent->getStreamTypeRepo();
        types->Add("Test.Place")
            ->Add(Version(1, 0, 0))
            ->Add("city", arvolt::BaseType::String, 1)
            .Add("population", arvolt::BaseType::Int64, 1);
        placeType = types->Get("Test.Place").Get(Version(1, 0, 0));
        // The stream was created as a HistoryStream in this very call, which makes the downcast
        // valid. Tests use it to read back what the converter pushed.
        output = static_cast<HistoryStream*>(
            agent->getStreamRepo()->add("test.places", new HistoryStream(placeType, 10)));
        requestType = types->Get("WebCaller.Request").Get(Version(1, 0, 0));
        resultType = types->Get("WebCaller.RequestResult").Get(Version(1, 0, 0));
    }

    // Lets go of the service first, so that the fixture does not keep its descriptor alive past
    // the agent's shutdown.
    void TearDown() override
    {
        service.reset();
        agent->shutdown();
    }

    // WebCallerPrivate::create takes the stream repository from here, and the request factory
    // looks up each OutputStream in it.
    arvolt::ServiceArgs args()
    {
        return arvolt::ServiceArgs{{},
                                   agent->getStreamRepo(),
                                   agent->getStreamTypeRepo(),
                                   agent->getBundleRepo(),
                                   agent->getServiceRepo(),
                                   agent->getServiceFactory(),
                                   agent->getLogger()};
    }

    // Leaves the SecurityContext element out when no context is given, so that the URL's scheme
    // chooses the session. The parts are joined without escaping: an ampersand in a URL, for
    // instance, would break the XML. The text in extra goes in as further child elements.
    static std::string request(std::string const& name, std::string const& url,
                               std::string const& context = "", std::string const& extra = "")
    {
        return "<Request><Name>" + name + "</Name><Url>" + url +
               "</Url><OutputStream>test.places</OutputStream>" +
               (context.empty() ? "" : "<SecurityContext>" + context + "</SecurityContext>") + extra +
               "</Request>";
    }

    // The CA path is a parameter so that a test can also name one that does not verify the server.
    static std::string basicContext(std::string const& name, std::string const& ca)
    {
        return "<SecurityContext><Name>" + name +
               "</Name><Class>BasicAuth</Class><CertificationAuthorityPath>" + ca +
               "</CertificationAuthorityPath><Username>user</Username><Password>s3cret-pw</Password></"
               "SecurityContext>";
    }

    // Gives no PrivateKeyPassword, so the factory's fallback for that optional node is used as
    // well.
    static std::string certificateContext(std::string const& name)
    {
        auto const& c = servers->certificates;
        return "<SecurityContext><Name>" + name +
               "</Name><Class>ClientSideCertificate</Class><CertificationAuthorityPath>" + c.caFile() +
               "</CertificationAuthorityPath><CertificatePath>" + c.clientCertificate() +
               "</CertificatePath><PrivateKeyPath>" + c.clientKey() + "</PrivateKeyPath></SecurityContext>";
    }

    // Exceptions from init pass through to the caller, which failure() relies on. The assertion at
    // the end leaves just this method, so a test goes on even after it has failed here.
    void create(std::string const& contexts, std::string const& requests)
    {
        std::istringstream text("<Service Name=\"web\" Type=\"WebCaller\"><SecurityContexts>" + contexts +
                                "</SecurityContexts><Requests>" + requests + "</Requests></Service>");
        arvolt::core::serialization::XmlArchive archive(text);
        service = agent->getServiceRepo()->addServiceAndInit(archive.GetRoot(), args()).lock();
        ASSERT_TRUE(service);
    }

    // Gives the exception's text, or "no exception" when init succeeds, so that a test can compare
    // a single string either way.
    std::string failure(std::string const& contexts, std::string const& requests)
    {
        try {
            create(contexts, requests);
        } catch (std::exception const& e) {
            return e.what();
        }
        return "no exception";
    }

    // Changes nothing in the fixture and writes to its own streams, so several threads can call it
    // at once, as the shutdown test does. It returns when the run has ended, because the method is
    // executed synchronously.
    Result call(std::string const& name)
    {
        HistoryStream input(requestType, 1);
        HistoryStream result(resultType, 5);
        Sample sample(requestType);
        sample.Set(sample.EntryId("Name"), name);
        input.pushNew(sample, CallerId());
        service->method("Request").execute().withInputParam(input).withOutputParam(result).synchronously();
        // A run must report exactly one result, whether it succeeded or failed.
        EXPECT_EQ(result.size(), 1u);
        Sample const latest = result.getLatest();
        return {latest.GetBool(latest.EntryId("Status"), 0),
                latest.GetString(latest.EntryId("ErrorMessage"))};
    }

    // Created once for the suite, not per test.
    static TestHttpServers* servers;
    // Declared before the agent and therefore destroyed after it: the agent's directory and log
    // file lie below this path.
    Poco::TemporaryFile base;
    std::unique_ptr<arvolt::DummyArvolt> agent;
    std::shared_ptr<arvolt::ServiceDescriptor> service;
    // These pointers are borrowed from the agent's repositories; the fixture never deletes them.
    StreamType* placeType = nullptr;
    StreamType* requestType = nullptr;
    StreamType* resultType = nullptr;
    HistoryStream* output = nullptr;
};

TestHttpServers* WebCallerTest::servers = nullptr;

// The default path carries a query, which lets a test see that path and query are sent together.
std::string local(char const* scheme, std::uint16_t port, std::string const& path = "/places?near=1")
{
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + path;
}

} // namespace

TEST_F(WebCallerTest, AnArrayGivesOneSamplePerElementAndThenSuccess)
{
    create("", request("list", local("http", servers->plain.port())));
    Result const result = call("list");
    EXPECT_TRUE(result.status);
    EXPECT_EQ(result.message, "Success");
    auto const samples = output->getAll();
    ASSERT_EQ(samples.size(), 2u);
    // Samples keep the order of the array, and the first population arrives as the number 12
    // although the JSON has it as text.
    EXPECT_EQ(samples[0].GetString(samples[0].EntryId("city")), "Aran");
    EXPECT_EQ(samples[0].GetInt64(samples[0].EntryId("population"), 0), 12);
    EXPECT_EQ(samples[1].GetString(samples[1].EntryId("city")), "Bel");
    EXPECT_EQ(samples[1].GetInt64(samples[1].EntryId("population"), 0), 3);
    auto const sent = servers->plain.onlyRequest();
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.target, "/places?near=1");
    // The default context adds no headers, so nothing may look like a login.
    EXPECT_FALSE(sent.hasAuthorization);
}

TEST_F(WebCallerTest, FailuresBecomeAResultSample)
{
    struct Case
    {
        int status;
        std::string body;
        std::string message; // a prefix
        // Samples left in the output stream, which need not be 0 for a failure: objects converted
        // before the bad one stay pushed.
        std::size_t samples;
    };
    // The 201 case has a body that would convert well, which shows that the status alone decides.
    // In the array case the first object is pushed before the second is found to lack its
    // population, hence one sample.
    Case const cases[] = {
        {404, "{}", "404: Not Found", 0},
        {201, places, "201: Created", 0},
        {204, "", "204: No Content", 0},
        {200, "{\"city\":7,\"population\":1}", "Success", 1}, // a number as text
        {200, "{\"city\":\"C\"}", "Property \"population\" missing", 0},
        {200, "{\"city\":\"C\",\"population\":null}", "Property \"population\" missing", 0},
        {200, "[{\"city\":\"C\",\"population\":1},{\"city\":\"D\"}]", "Property \"population\" missing", 1},
        {200, "{\"city\":\"C\",\"population\":\"many\"}", "Syntax error", 0},
        {200, "not json", "JSON Exception", 0},
        {200, "[1]", "Bad cast exception", 0},
        {200, "\"text\"", "JSON Exception", 0}, // the parser takes only objects and arrays
    };
    // One service serves all cases, so a failed run must also leave the request usable for the
    // next.
    create("", request("one", local("http", servers->plain.port())));
    for (auto const& c : cases) {
        servers->reset(c.status, c.body);
        // Cleared per case; otherwise the sample counts would add up over the loop.
        output->clear();
        Result const result = call("one");
        EXPECT_EQ(result.status, c.message == "Success") << c.body;
        // Compares just the start of the message, since the JSON library may add details after it.
        EXPECT_EQ(result.message.compare(0, c.message.size(), c.message), 0) << result.message;
        EXPECT_EQ(output->size(), c.samples) << c.body;
    }
}

TEST_F(WebCallerTest, AnUnknownNameSendsNothing)
{
    create("", request("one", local("http", servers->plain.port())));
    Result const result = call("other");
    EXPECT_FALSE(result.status);
    EXPECT_EQ(result.message, "Request \"other\" not found");
    // The name is looked up before a session is created, so an unknown one causes no traffic.
    EXPECT_TRUE(servers->plain.requests().empty());
}

TEST_F(WebCallerTest, BasicAuthSendsItsHeaderOnEveryRunOverTls)
{
    std::string const ca = servers->certificates.caFile();
    // An http URL with a context still speaks TLS.
    create(basicContext("ba", ca), request("secure", local("https", servers->https.port()), "ba") +
                                       request("scheme", local("http", servers->https.port()), "ba"));
    // "secure" runs twice to show that the header is set for each new request and not just for the
    // first. "scheme" aims an http URL at the HTTPS port and succeeds because the context, not the
    // scheme, picks the kind of session.
    for (char const* name : {"secure", "secure", "scheme"}) {
        Result const result = call(name);
        EXPECT_TRUE(result.status) << result.message;
    }
    auto const sent = servers->https.requests();
    ASSERT_EQ(sent.size(), 3u);
    for (auto const& one : sent) {
        EXPECT_EQ(one.authorization, arvolt::testsupport::basicAuthorization("user", "s3cret-pw"));
    }
}

// The handshake fails before the request is written, so the server records nothing and the
// credentials are not sent. The error text must not quote them either, as it goes to the log and
// into the result sample.
TEST_F(WebCallerTest, TlsFailuresNeverShowThePassword)
{
    // The server's certificate does not verify against the client's own certificate as CA.
    create(basicContext("ba", servers->certificates.strangerCertificate()),
           request("secure", local("https", servers->https.port()), "ba"));
    Result const result = call("secure");
    EXPECT_FALSE(result.status);
    EXPECT_EQ(result.message.find("s3cret-pw"), std::string::npos);
    EXPECT_TRUE(servers->https.requests().empty());
}

TEST_F(WebCallerTest, AClientCertificateOpensTheMutualServer)
{
    create(certificateContext("csc"), request("mutual", local("https", servers->mutual.port()), "csc") +
                                          request("plain", local("https", servers->mutual.port())));
    Result const result = call("mutual");
    EXPECT_TRUE(result.status) << result.message;
    // Checked before the second call, so the one recorded request is the one made with the client
    // certificate.
    EXPECT_FALSE(servers->mutual.onlyRequest().clientCertificateSubject.empty());
    // The same server refuses the system-store session that has no certificate.
    EXPECT_FALSE(call("plain").status);
}

TEST_F(WebCallerTest, WithoutAContextTheSchemeChoosesPlainOrVerifiedTls)
{
    // Two requests match their server and two are crossed over: http against the TLS port, and
    // https against the plain port.
    create("", request("tls", local("https", servers->https.port())) +
                   request("plain", local("http", servers->plain.port())) +
                   request("cleartextToTls", local("http", servers->https.port())) +
                   request("tlsToCleartext", local("https", servers->plain.port())));
    EXPECT_TRUE(call("tls").status); // verified against the system store
    EXPECT_TRUE(call("plain").status);
    EXPECT_FALSE(call("cleartextToTls").status);
    // There is no fallback to plain HTTP when the handshake with a server fails.
    EXPECT_FALSE(call("tlsToCleartext").status);
    // One request per server: those of the matching pairs. The crossed ones failed before a server
    // could record a request.
    EXPECT_EQ(servers->https.requests().size(), 1u);
    EXPECT_EQ(servers->plain.requests().size(), 1u);
}

TEST_F(WebCallerTest, ConfigurationFaultsFailInit)
{
    std::string const ca = servers->certificates.caFile();
    std::string const url = local("http", servers->plain.port());
    struct Case
    {
        std::string contexts;
        std::string requests;
        // Searched for anywhere in the exception text, because other parts of the message may come
        // from libraries.
        std::string text;
    };
    // Each row has one fault, in either the contexts or the requests. "basicauth" and "get" show
    // that values are compared with their case; the "basicauth" row also lacks its CA path and
    // credentials, yet Class is what gets reported, since it is checked first.
    Case const cases[] = {
        {basicContext("a", ca) + basicContext("a", ca), "", "Security Context named a already exists"},
        {"<Context><Name>a</Name></Context>", "", "Only `SecurityContext` allowed"},
        {"", request("r", url) + request("r", url), "Request named r already exists"},
        {"", "<Call><Name>r</Name></Call>", "Only `Request` allowed"},
        {"<SecurityContext><Name>a</Name><Class>basicauth</Class></SecurityContext>", "",
         "Class not implemented"},
        {"", request("r", url, "", "<Method>get</Method>"),
         "Only `GET` method and `Simple` converter are implemented"},
        {"", request("r", url, "", "<Method>POST</Method>"),
         "Only `GET` method and `Simple` converter are implemented"},
        {"", request("r", url, "", "<OutputConverter>Json</OutputConverter>"),
         "Only `GET` method and `Simple` converter are implemented"},
        {"", request("r", url, "missing"), ""}, // the map's out-of-range error
        {"", "<Request><Name>r</Name><Url>" + url + "</Url><OutputStream>no.such</OutputStream></Request>",
         "no.such"},
    };
    // The cases share one agent and the service name "web". Comparing the text, and not just
    // catching something, tells the expected fault from an unrelated exception.
    for (auto const& c : cases) {
        std::string const text = failure(c.contexts, c.requests);
        EXPECT_NE(text, "no exception") << c.contexts << c.requests;
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
    }
}

// Spelling out the values that the factory assumes for missing nodes must lead to the same
// request.
TEST_F(WebCallerTest, ExplicitGetAndSimpleAreAccepted)
{
    create("", request("r", local("http", servers->plain.port()), "",
                       "<Method>GET</Method><OutputConverter>Simple</OutputConverter>"));
    EXPECT_TRUE(call("r").status);
}

TEST_F(WebCallerTest, CallerFaultsReachTheCallerAndAMissingOutputReportsNothing)
{
    create("", request("r", local("http", servers->plain.port())));
    // Built by hand instead of through call(), which supplies a proper input and result stream.
    HistoryStream input(requestType, 1);
    HistoryStream result(resultType, 1);
    // An input without a sample: nothing is sent or pushed.
    EXPECT_ANY_THROW(
        service->method("Request").execute().withInputParam(input).withOutputParam(result).synchronously());
    // The missing sample is noticed before the request's name is known, so neither a result nor a
    // request comes of it.
    EXPECT_TRUE(result.empty());
    EXPECT_TRUE(servers->plain.requests().empty());

    Sample sample(requestType);
    sample.Set(sample.EntryId("Name"), std::string("r"));
    input.pushNew(sample, CallerId());
    // A result stream of a type without ErrorMessage: the entry lookup fails to the caller.
    HistoryStream wrong(placeType, 1);
    // The HTTP request itself succeeds here. The push of its result comes after the try block in
    // WebCallerPrivate::request, so the exception is not turned into a failed result but reaches
    // the caller.
    EXPECT_THROW(
        service->method("Request").execute().withInputParam(input).withOutputParam(wrong).synchronously(),
        std::exception);
    EXPECT_TRUE(wrong.empty());

    // Without an output stream the request still runs.
    output->clear();
    // The run with the wrong result stream had already pushed its two places, hence the clearing
    // above: the two samples counted below come from this run alone.
    arvolt::ParamViewCollection<HistoryStream const> inputs;
    inputs.add(input);
    arvolt::ParamViewCollection<HistoryStream> none;
    service->method("Request").execute().withInputParams(inputs).withOutputParams(none).synchronously();
    EXPECT_EQ(output->size(), 2u);
}

TEST_F(WebCallerTest, AnEmptyArrayAndTheSmallestIntegerAreKept)
{
    create("", request("one", local("http", servers->plain.port())));
    // An empty array is a valid answer with nothing to push, so the run succeeds without a sample.
    servers->reset(200, "[]");
    Result result = call("one");
    EXPECT_TRUE(result.status);
    EXPECT_EQ(result.message, "Success");
    EXPECT_TRUE(output->empty());
    // One below the smallest 64-bit integer: the JSON library's conversion gives the smallest.
    servers->reset(200, "{\"city\":\"C\",\"population\":-9223372036854775809}");
    result = call("one");
    EXPECT_TRUE(result.status) << result.message;
    ASSERT_EQ(output->size(), 1u);
    Sample const sample = output->getLatest();
    EXPECT_EQ(sample.GetInt64(sample.EntryId("population"), 0), std::numeric_limits<std::int64_t>::min());
}

TEST_F(WebCallerTest, LongAndShortAnswersFailAndPushNothing)
{
    // The object is complete and would convert, so nothing but the check of the declared length
    // can make this answer fail.
    std::string const json = "{\"city\":\"C\",\"population\":1}    "; // 31 bytes, a whole object
    struct Case
    {
        char const* what;
        HostilePeer::Play play;
        std::string message;
    };
    // The limit in the messages is RestRequest::answerLimit, 1024 * 1024 = 1048576. It has to hold
    // for a body of undeclared length, for one that never ends and for one that declares its size;
    // the last case sends 31 bytes but declares 1000.
    Case const cases[] = {
        {"50 MB",
         {Behaviour::Undeclared, 200, "", 50 * 1000 * 1000},
         "The answer is longer than 1048576 bytes"},
        {"endless", {Behaviour::Endless, 200, "", 0}, "The answer is longer than 1048576 bytes"},
        {"50 MB declared",
         {Behaviour::Huge, 200, "", 50 * 1000 * 1000},
         "The answer is longer than 1048576 bytes"},
        {"short",
         {Behaviour::Answer, 200, json, 1000},
         "The answer ended after 31 of the 1000 bytes it declared"},
    };
    std::vector<std::unique_ptr<HostilePeer>> peers;
    std::string requests;
    for (Case const& c : cases) {
        // One peer per case: the service is built once, so the requests differ by URL, and the
        // text in what doubles as the request's name.
        peers.emplace_back(new HostilePeer());
        peers.back()->play({c.play});
        requests += request(c.what, peers.back()->url("http", "/places"));
    }
    create("", requests);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        arvolt::testsupport::ResidentGrowth growth;
        Result const result = call(c.what);
        EXPECT_FALSE(result.status);
        EXPECT_EQ(result.message, c.message);
        // Limits how far memory may grow during the call, so reading a long answer in full before
        // refusing it would show up.
        EXPECT_GROWTH_BELOW(growth, 8 * 1024);
        // The body is copied completely before conversion starts, so a refused answer leaves no
        // partial samples.
        EXPECT_TRUE(output->empty());
    }
}

TEST_F(WebCallerTest, ShutdownEndsEveryRequestInFlight)
{
    struct Case
    {
        char const* what;
        char const* scheme;
        HostilePeer::Play play;
    };
    // Three points at which a run can hang: in the TLS handshake, while waiting for the answer to
    // start, and in the middle of the body.
    Case const cases[] = {
        {"silent TLS peer", "https", {Behaviour::Silent, 0, "", 0}},
        {"silent after the request", "http", {Behaviour::Mute, 0, "", 0}},
        {"trickling answer", "http", {Behaviour::SlowBody, 200, "", 0}},
    };
    std::vector<std::unique_ptr<HostilePeer>> peers;
    std::string requests;
    for (Case const& c : cases) {
        peers.emplace_back(new HostilePeer());
        peers.back()->play({c.play});
        requests += request(c.what, peers.back()->url(c.scheme, "/places"));
    }
    create("", requests);
    // Sized before the threads start: each thread writes its own element, so no lock is needed and
    // nothing moves.
    std::vector<Result> results(peers.size());
    std::atomic<int> ended{0};
    std::vector<std::thread> callers;
    for (std::size_t i = 0; i < peers.size(); ++i) {
        // The index is captured by value because the loop goes on changing it; everything else is
        // captured by reference and must live until the threads are joined.
        callers.emplace_back([&, i] {
            results[i] = call(cases[i].what);
            ++ended;
        });
    }
    // Shutting down before the peers are connected would test just the refusal of later runs, not
    // the end of those in flight.
    bool const connected = arvolt::testsupport::waitUntil([&] {
        for (auto const& peer : peers) {
            if (peer->connections() == 0) {
                return false;
            }
        }
        return true;
    });
    // Called from the test's thread while the callers are blocked in their runs, which is how
    // abort() is meant to work.
    service->shutdown();
    // Far below the session's time-out of 60 s: only the shutdown can have ended them.
    bool const allEnded = arvolt::testsupport::waitUntil(
        [&] { return ended == static_cast<int>(peers.size()); }, std::chrono::seconds(20));
    if (!allEnded) {
        peers.clear(); // ends the exchanges, so the threads can be joined
    }
    // Joined before the checks: the results may be read only once the threads are done, and
    // destroying a joinable thread would end the process.
    for (std::thread& caller : callers) {
        caller.join();
    }
    EXPECT_TRUE(connected);
    EXPECT_TRUE(allEnded);
    for (std::size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_FALSE(results[i].status);
        // The sockets fail in different ways, but execute() replaces whatever was thrown by the
        // abort exception, so all three messages are the same.
        EXPECT_EQ(results[i].message, "Request aborted");
    }
    // The part of the trickling answer that had arrived must not be converted.
    EXPECT_TRUE(output->empty());
}
