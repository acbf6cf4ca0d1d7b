/*
 * Tests requests against local HTTP and HTTPS servers and against a peer that misbehaves on
 * purpose, and the answer reader against plain streams. The server tests share one set of servers,
 * created once for the suite, and set the next answer with reset before they execute. The tests of
 * aborts and time-outs run the exchange in a Background thread, wait with a deadline for it to
 * finish and compare the text of what it threw.
 */
#include <rest/AnswerReader.h>
#include <rest/ExchangeCanceller.h>
#include <rest/RestRequest.h>
#include <rest/RestRequestException.h>
#include <rest/WatchedClientSession.h>

#include <arvolt/testsupport/CapturingHttpServer.h>
#include <arvolt/testsupport/HostilePeer.h>
#include <arvolt/testsupport/ResidentGrowth.h>
#include <arvolt/testsupport/WaitUntil.h>

#include <Poco/Exception.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/NetException.h>
#include <Poco/NullStream.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace {

using arvolt::testsupport::CapturedRequest;
using arvolt::testsupport::HostilePeer;
using Behaviour = HostilePeer::Behaviour;
using arvolt::testsupport::TestHttpServers;

// Far below the session's time-out of 60 s: an exchange that ends before it was ended by its abort.
std::chrono::milliseconds const abortDeadline(20000);

// Runs the work on a thread of its own and keeps the text of what it threw.
class Background
{
public:
    // The order of the handlers matters: the aborted exception and Poco's both derive from
    // std::exception, so the general handler comes last. The prefix marks an abort by its type,
    // and displayText puts the name of Poco's exception before the message.
    explicit Background(std::function<void()> work)
        : thread_([this, work] {
              try {
                  work();
                  thrown_ = "no exception";
              } catch (rest::RestRequestAbortedException const& e) {
                  thrown_ = std::string("aborted: ") + e.what();
              } catch (Poco::Exception const& e) {
                  thrown_ = e.displayText();
              } catch (std::exception const& e) {
                  thrown_ = e.what();
              }
              // Set last: a reader that sees done_ true may read thrown_, which the thread no
              // longer touches.
              done_ = true;
          })
    {
    }
    // Waits for the work to end, so what the work refers to has to be declared before the
    // Background.
    ~Background() { thread_.join(); }

    bool done() const { return done_; }
    // Only once done.
    std::string const& thrown() const { return thrown_; }

private:
    std::atomic<bool> done_{false};
    std::string thrown_;
    // Declared last, as members are initialised in this order: the thread may write done_ and
    // thrown_ as soon as it starts.
    std::thread thread_;
};

// A PUT with a fixed body and its own Content-Length, as the library's users send.
class BodyPut : public rest::RestRequestPut
{
public:
    using rest::RestRequestPut::RestRequestPut;

    void updateHeaders(Poco::Net::HTTPRequest& request) override
    {
        rest::RestRequestPut::updateHeaders(request);
        // The length has to match what injectBody writes: 14 for the default body.
        request.setContentLength(static_cast<std::streamsize>(body.size()));
    }

    void injectBody(std::ostream& out) override
    {
        out << body.substr(0, body.size() / 2);
        // With 14 bytes, 7 are written, then the abort runs on another thread and is joined, so it
        // has surely happened before the second 7. The exchange is thereby cut in mid-body without
        // relying on timing.
        if (abortInBody) {
            std::thread([this] { abort(); }).join();
        }
        out << body.substr(body.size() / 2);
    }

    std::string body = "block of bytes";
    bool abortInBody = false;
};

// The query is part of the request target, so a test can tell whether it arrives unchanged.
std::string url(std::uint16_t port, std::string const& scheme = "http")
{
    return scheme + "://127.0.0.1:" + std::to_string(port) + "/container/blob?sv=1&sig=x";
}

class RestRequestTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { servers = new TestHttpServers; }
    static void TearDownTestSuite()
    {
        delete servers;
        servers = nullptr;
    }

    static TestHttpServers* servers;
};

TestHttpServers* RestRequestTest::servers = nullptr;

TEST_F(RestRequestTest, SuccessStatusesCopyTheAnswerAndOthersThrowTheirStatus)
{
    struct Case
    {
        int status;
        bool error;
    };
    for (Case const& c : {Case{200, false}, Case{201, false}, Case{204, false}, Case{400, true},
                          Case{404, true}, Case{500, true}}) {
        SCOPED_TRACE(c.status);
        // A 204 has no body, so its output stays empty.
        servers->reset(c.status, c.status == 204 ? "" : "answer");
        rest::RestRequestGet get;
        std::ostringstream out;
        if (c.error) {
            try {
                get.execute(url(servers->plain.port()), out);
                ADD_FAILURE() << "no exception";
            } catch (rest::RestRequestException const& e) {
                EXPECT_EQ(e.status(), c.status);
            }
        } else {
            get.execute(url(servers->plain.port()), out);
            EXPECT_EQ(out.str(), c.status == 204 ? "" : "answer");
        }
        CapturedRequest const request = servers->plain.onlyRequest();
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.target, "/container/blob?sv=1&sig=x");
    }
}

TEST_F(RestRequestTest, PutSendsItsBodyWithOneContentLengthAndBasicAuthentication)
{
    servers->reset(201, "");
    rest::SecurityContextOptions options;
    options.securityClass = "BasicAuth";
    options.username = "device";
    options.password = "pass";
    BodyPut put(options);
    std::ostringstream out;
    put.execute(url(servers->plain.port()), out);
    CapturedRequest const request = servers->plain.onlyRequest();
    EXPECT_EQ(request.method, "PUT");
    EXPECT_EQ(request.body, "block of bytes");
    EXPECT_TRUE(request.hasContentLength);
    EXPECT_EQ(request.contentLength, "14");
    EXPECT_EQ(request.authorization, arvolt::testsupport::basicAuthorization("device", "pass"));

    // A default request has no security class, so updateHeaders adds no credentials.
    servers->reset(201, "");
    BodyPut anonymous;
    anonymous.execute(url(servers->plain.port()), out);
    EXPECT_FALSE(servers->plain.onlyRequest().hasAuthorization);
}

TEST_F(RestRequestTest, HttpsVerifiesAgainstTheCaPathOrTheSystemStore)
{
    servers->reset(200, "secure");
    rest::SecurityContextOptions options;
    options.securityClass = "SharedAccessSignature";
    options.certificationAuthorityPath = servers->certificates.caFile();
    // The request copies the options, so clearing the path below does not alter this one.
    rest::RestRequestGet trusted(options);
    std::ostringstream out;
    trusted.execute(url(servers->https.port(), "https"), out);
    EXPECT_EQ(out.str(), "secure");

    // The test CA is in no system store: an empty path must not mean "no verification".
    options.certificationAuthorityPath.clear();
    rest::RestRequestGet system(options);
    // Which exception a failed verification raises is left open.
    EXPECT_ANY_THROW(system.execute(url(servers->https.port(), "https"), out));
}

TEST_F(RestRequestTest, ClientCertificateIsPresented)
{
    servers->reset(200, "mutual");
    rest::SecurityContextOptions options;
    options.securityClass = "ClientSideCertificate";
    options.certificationAuthorityPath = servers->certificates.caFile();
    options.certificatePath = servers->certificates.clientCertificate();
    options.privateKeyPath = servers->certificates.clientKey();
    rest::RestRequestGet get(options);
    std::ostringstream out;
    get.execute(url(servers->mutual.port(), "https"), out);
    EXPECT_EQ(out.str(), "mutual");
    // A subject shows that the certificate loaded for this security class reached the server.
    EXPECT_FALSE(servers->mutual.onlyRequest().clientCertificateSubject.empty());
}

TEST_F(RestRequestTest, AbortEndsTheRunningAndEveryLaterExecuteUntilReset)
{
    servers->reset(201, "");
    BodyPut put;
    put.abortInBody = true;
    std::ostringstream out;
    EXPECT_THROW(put.execute(url(servers->plain.port()), out), rest::RestRequestAbortedException);
    put.abortInBody = false;
    // Nothing is sent this time: exchange refuses at its first check.
    EXPECT_THROW(put.execute(url(servers->plain.port()), out), rest::RestRequestAbortedException);
    put.resetAbort();
    servers->reset(201, "");
    put.execute(url(servers->plain.port()), out);
    EXPECT_EQ(servers->plain.onlyRequest().body, "block of bytes");
}

TEST_F(RestRequestTest, UnknownSchemeIsRefused)
{
    rest::RestRequestGet get;
    std::ostringstream out;
    // createSession throws before a socket exists, and exchange passes the invalid_argument on.
    EXPECT_THROW(get.execute("ftp://127.0.0.1:1/x", out), std::invalid_argument);
    // A broken URL is reported without its text, which may carry a signature.
    try {
        // The port exceeds 65535, so parsing fails and parsed throws its own fixed text.
        get.execute("http://127.0.0.1:99999999/c/b?sig=secret%zz", out);
        ADD_FAILURE() << "no exception";
    } catch (std::exception const& e) {
        EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << e.what();
    }
}

} // namespace

namespace {

// A stream whose bytes break off with an exception, as a reset connection's do.
class BreakingBuffer : public std::streambuf
{
protected:
    int_type underflow() override
    {
        // The first call serves four bytes, the next one throws; the istream catches that and sets
        // its bad bit.
        if (served_++ == 0) {
            setg(bytes_, bytes_, bytes_ + sizeof bytes_);
            return traits_type::to_int_type(bytes_[0]);
        }
        throw Poco::Net::ConnectionResetException("reset");
    }

private:
    char bytes_[4] = {'a', 'b', 'c', 'd'};
    int served_ = 0;
};

// Each case gives a body, its declared length and a limit, and expects either a whole copy or one
// exact message. {10, 10, 10} passes because only a total above the limit fails; {11, -1, 10}
// reads 11 bytes in one piece and throws before it writes them.
TEST(AnswerReader, ReadsUpToItsLimitAndNeverLessThanDeclared)
{
    struct Case
    {
        std::size_t bytes;
        long long declared; // -1: no Content-Length
        std::uint64_t limit;
        std::string error; // empty: the body is copied whole
    };
    Case const cases[] = {
        {0, -1, 10, ""},
        {10, -1, 10, ""},
        {10, 10, 10, ""},
        {11, -1, 10, "The answer is longer than 10 bytes"},
        // A declared length beyond the limit fails before a byte is read.
        {5, 1000, 100, "The answer is longer than 100 bytes"},
        {31, 1000, 2000, "The answer ended after 31 of the 1000 bytes it declared"},
        {0, 1, 10, "The answer ended after 0 of the 1 bytes it declared"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.bytes);
        Poco::Net::HTTPResponse response;
        if (c.declared >= 0) {
            response.setContentLength64(c.declared);
        }
        std::string const body(c.bytes, 'b');
        std::istringstream in(body);
        std::ostringstream out;
        try {
            EXPECT_EQ(rest::AnswerReader(c.limit).copy(response, in, out), c.bytes);
            // Reached only when copy did not throw, so a case that expects an error fails here.
            EXPECT_EQ(c.error, "");
            EXPECT_EQ(out.str(), body);
        } catch (rest::AnswerException const& e) {
            EXPECT_EQ(e.what(), c.error);
            EXPECT_LE(out.str().size(), c.limit);
        }
    }
    // Only the start of the message is compared: whether the bytes of the piece that threw are
    // counted is left open.
    BreakingBuffer breaking;
    std::istream in(&breaking);
    Poco::NullOutputStream out;
    try {
        rest::AnswerReader(100).copy(Poco::Net::HTTPResponse(), in, out);
        ADD_FAILURE() << "no exception";
    } catch (rest::AnswerException const& e) {
        EXPECT_EQ(std::string(e.what()).rfind("The answer broke off after ", 0), 0u) << e.what();
    }
}

// Bodies of 50,000,000 bytes or without end must stop at the default limit of 65536. The declared
// one fails on its header. Where no length is declared, eight pieces of 8192 bytes make up 65536
// and are written, and the ninth piece throws. The short answer stays within the limit but ends
// 969 bytes early.
TEST(RestRequestPeers, AnAnswerBeyondTheLimitFailsWithoutHoldingIt)
{
    std::uint64_t const fifty = 50 * 1000 * 1000;
    struct Case
    {
        char const* what;
        HostilePeer::Play play;
        std::string error;
    };
    Case const cases[] = {
        {"declared", {Behaviour::Huge, 200, "", fifty}, "The answer is longer than 65536 bytes"},
        {"undeclared", {Behaviour::Undeclared, 200, "", fifty}, "The answer is longer than 65536 bytes"},
        {"endless", {Behaviour::Endless, 200, "", 0}, "The answer is longer than 65536 bytes"},
        {"short",
         {Behaviour::Answer, 200, std::string(31, 'x'), 1000},
         "The answer ended after 31 of the 1000 bytes it declared"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        HostilePeer peer;
        peer.play({c.play});
        // Started before the request, so that memory held by the exchange shows up in it.
        arvolt::testsupport::ResidentGrowth growth;
        rest::RestRequestGet get;
        std::ostringstream out;
        try {
            get.execute(peer.url("http", "/list"), out);
            ADD_FAILURE() << "no exception";
        } catch (rest::AnswerException const& e) {
            EXPECT_EQ(e.what(), c.error);
        }
        EXPECT_LE(out.str().size(), rest::RestRequest::defaultAnswerLimit);
        EXPECT_GROWTH_BELOW(growth, 8 * 1024);
    }
}

// The peers stall the exchange at different steps, and the abort has to wake it there: in the
// handshake's poll, in the wait for the header or in a read of the body.
TEST(RestRequestPeers, AnAbortEndsTheExchangeAtEveryStep)
{
    struct Case
    {
        char const* what;
        std::string scheme;
        HostilePeer::Play play;
    };
    Case const cases[] = {
        {"silent TLS peer: in the handshake", "https", {Behaviour::Silent, 0, "", 0}},
        {"silent HTTP peer: waiting for the answer", "http", {Behaviour::Mute, 0, "", 0}},
        {"trickling answer: in the body", "http", {Behaviour::SlowBody, 201, "", 0}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        HostilePeer peer;
        peer.play({c.play});
        BodyPut put;
        Background exchange([&] {
            std::ostringstream out;
            put.execute(peer.url(c.scheme, "/c/b"), out);
        });
        // Waits for the connection, so that the abort meets a running exchange and not the check
        // at its start.
        ASSERT_TRUE(arvolt::testsupport::waitUntil([&] { return peer.connections() == 1; }));
        put.abort();
        ASSERT_TRUE(arvolt::testsupport::waitUntil([&] { return exchange.done(); }, abortDeadline));
        // The text comes from the exchange's own translation: the raw socket or TLS error would
        // read differently.
        EXPECT_EQ(exchange.thrown(), "aborted: Request aborted");
    }
}

TEST(RestRequestPeers, TheHandshakeIsBoundedByTheTimeOutAsAWhole)
{
    // A handshake record of 16 KiB whose bytes come one every 50 ms: every read gets a byte long
    // before a read time-out of one second, so only a bound on the whole handshake ends it.
    HostilePeer peer;
    // Those 16384 bytes at 50 ms each would take about 819 s, far beyond the deadline of 20 s.
    peer.play({{Behaviour::RawTrickle, 0, std::string("\x16\x03\x03\x40\x00", 5), 0}});
    // The handshake never completes, so no certificate is checked and none is set up.
    Poco::Net::Context::Ptr context(
        new Poco::Net::Context(Poco::Net::Context::TLSV1_2_CLIENT_USE, "", Poco::Net::Context::VERIFY_NONE));
    // Declared before the Background, whose session keeps a pointer to it.
    rest::ExchangeCanceller canceller;
    Background exchange([&] {
        rest::WatchedClientSession session("127.0.0.1", peer.port(), context, &canceller);
        session.setTimeout(Poco::Timespan(1, 0));
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/");
        session.sendRequest(request);
    });
    ASSERT_TRUE(arvolt::testsupport::waitUntil([&] { return exchange.done(); }, abortDeadline));
    // This text is handshake's own, so neither a socket's read time-out nor the waiting test ended
    // the exchange.
    EXPECT_EQ(exchange.thrown(), "Timeout: TLS handshake timed out");
}

} // namespace
