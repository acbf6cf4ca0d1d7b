#include <arvolt/httpclient/HTTPClient.h>
#include <arvolt/httpclient/SSLBuilder.h>
#include <arvolt/testsupport/CapturingHttpServer.h>
#include <arvolt/testsupport/HostilePeer.h>
#include <arvolt/testsupport/Programs.h>
#include <arvolt/testsupport/ResidentGrowth.h>
#include <arvolt/testsupport/TempDir.h>
#include <arvolt/testsupport/TestCertificates.h>
#include <arvolt/testsupport/WaitUntil.h>

#include <Poco/Exception.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/NumberParser.h>
#include <Poco/String.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <sstream>
#include <thread>

namespace {

using arvolt::ExchangeCanceller;
using arvolt::HTTPClient;
using arvolt::HTTPRequest;
using arvolt::HTTPResponse;
using arvolt::SSLBuilder;
using arvolt::testsupport::basicAuthorization;
using arvolt::testsupport::CapturedRequest;
using arvolt::testsupport::CapturingHttpServer;
using arvolt::testsupport::HostilePeer;
using arvolt::testsupport::ResidentGrowth;
using arvolt::testsupport::TestHttpServers;
using arvolt::testsupport::waitUntil;
using Poco::Net::Context;
using Behaviour = HostilePeer::Behaviour;

// The servers are made once per suite and shared by its tests; SetUp puts the answer back to 200
// "fine" before each test. The derived peer suite inherits the suite functions, so it creates and
// deletes a set of its own.
class HTTPClientTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { servers = new TestHttpServers(); }
    static void TearDownTestSuite() { delete servers; }
    void SetUp() override { servers->reset(200, "fine"); }

    static TestHttpServers* servers;
};

TestHttpServers* HTTPClientTest::servers = nullptr;

// Each case goes out through sendRequest with a free method name and is compared with what the
// server captured, byte for byte.
TEST_F(HTTPClientTest, PlainRequestsCarryMethodTargetTypeAndEveryByte)
{
    struct Case
    {
        char const* method;
        std::string target;
        std::string body;
        char const* contentType;
    };
    // The POST body holds zero bytes, so its length of 6 is given explicitly; built from the bare
    // literal it would stop after "a".
    for (Case const& c :
         {Case{"GET", "/api/v1/pairingSession/abc", "", ""}, Case{"DELETE", "/x?y=1&z=%20", "", "text/plain"},
          Case{"POST", "/sign", std::string("a\0b\0\0c", 6), "application/octet-stream"},
          Case{"PUT", "/r/register/", "{\"registrationId\":\"d\"}", "application/json"},
          Case{"PATCH", "/", std::string(20000, 'x'), "application/json"}}) {
        SCOPED_TRACE(c.method);
        // The server is shared by all cases, and onlyRequest below is meant for the request of
        // this case alone.
        servers->plain.clear();
        HTTPClient client("127.0.0.1", servers->plain.port(), nullptr);
        HTTPResponse const response = client.sendRequest({c.target, c.body, c.contentType, "", ""}, c.method);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body, "fine");
        CapturedRequest const seen = servers->plain.onlyRequest();
        EXPECT_EQ(seen.method, c.method);
        EXPECT_EQ(seen.target, c.target);
        EXPECT_EQ(seen.body, c.body);
        EXPECT_EQ(seen.body.size(), c.body.size());
        // The GET and DELETE cases have no body and must still declare a length, "0".
        EXPECT_TRUE(seen.hasContentLength);
        EXPECT_EQ(seen.contentLength, std::to_string(c.body.size()));
        EXPECT_EQ(seen.contentType, c.contentType);
        EXPECT_FALSE(seen.hasAuthorization);
    }
}

TEST_F(HTTPClientTest, FurtherHeadersFollowInOrderAndKeepAliveIsAsked)
{
    HTTPClient client("127.0.0.1", servers->plain.port(), nullptr);
    // Returns the Connection value in lower case, and the X- headers in the order in which they
    // arrived. Header names are compared without regard to case for Connection, but the X- prefix
    // must match exactly.
    auto const connection = [](CapturedRequest const& request) {
        std::vector<std::pair<std::string, std::string>> others;
        std::string value;
        for (auto const& header : request.headers) {
            if (Poco::icompare(header.first, "Connection") == 0) {
                value = Poco::toLower(header.second);
            } else if (header.first.rfind("X-", 0) == 0) {
                others.push_back(header);
            }
        }
        return std::make_pair(value, others);
    };
    client.sendRequest({"/a", "1", "text/plain", "", ""}, "PATCH", {{"X-B", "2"}, {"X-A", "1"}});
    HTTPClient kept("127.0.0.1", servers->plain.port(), nullptr);
    kept.setKeepAlive(true);
    kept.post({"/b", "2", "application/json", "", ""});
    std::vector<CapturedRequest> const seen = servers->plain.requests();
    ASSERT_EQ(seen.size(), 2u);
    // This client never called setKeepAlive, so the session turns the head's wish to keep the
    // connection into "close".
    EXPECT_EQ(connection(seen[0]).first, "close");
    // X-B was given before X-A, so a container that sorts its names on the way would fail here.
    EXPECT_EQ(connection(seen[0]).second,
              (std::vector<std::pair<std::string, std::string>>{{"X-B", "2"}, {"X-A", "1"}}));
    EXPECT_EQ(connection(seen[1]).first, "keep-alive");
    EXPECT_TRUE(connection(seen[1]).second.empty());
}

// Both requests go through one client without keep-alive, which also shows that it can be used
// again after an answer.
TEST_F(HTTPClientTest, PostAndPutNameTheirMethods)
{
    HTTPClient client("127.0.0.1", servers->plain.port(), nullptr);
    client.post({"/a", "1", "application/json", "", ""});
    client.put({"/b", "2", "application/json", "", ""});
    std::vector<CapturedRequest> const seen = servers->plain.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[1].method, "PUT");
}

// Only the case with both parts may send an Authorization header. Its password contains a colon
// and a space, because in Basic credentials only the first colon separates the user from the
// password.
TEST_F(HTTPClientTest, BasicAuthorizationOnlyWithUserAndPassword)
{
    struct Case
    {
        char const* user;
        char const* password;
        bool sent;
    };
    for (Case const& c : {Case{"device", "pa:ss word", true}, Case{"device", "", false},
                          Case{"", "secret", false}, Case{"", "", false}}) {
        SCOPED_TRACE(std::string(c.user) + "/" + c.password);
        servers->https.clear();
        // Empty certificate and key names give a context that only checks the server, so no client
        // certificate may show up at the end of the case.
        SSLBuilder const builder("", "", servers->certificates.caFile(), "");
        HTTPClient client("127.0.0.1", servers->https.port(),
                          builder.getClientSSLContext(Context::VERIFY_STRICT));
        EXPECT_EQ(client.post({"/sign", "{}", "application/json", c.user, c.password}).status, 200);
        CapturedRequest const seen = servers->https.onlyRequest();
        EXPECT_EQ(seen.hasAuthorization, c.sent);
        if (c.sent) {
            EXPECT_EQ(seen.authorization, basicAuthorization(c.user, c.password));
        }
        EXPECT_TRUE(seen.clientCertificateSubject.empty());
    }
}

TEST_F(HTTPClientTest, MutualTlsShowsTheClientCertificate)
{
    // Certificate first, then key: this is the order of a build in which
    // ARVOLT_SSL_BUILDER_KEY_FIRST is 0. All the arguments are strings, so a swapped pair compiles
    // and fails only when the context is built.
    SSLBuilder const builder(servers->certificates.clientCertificate(), servers->certificates.clientKey(),
                             servers->certificates.caFile(), "");
    HTTPClient client("127.0.0.1", servers->mutual.port(),
                      builder.getClientSSLContext(Context::VERIFY_STRICT));
    EXPECT_EQ(client.put({"/r", "x", "application/json", "", ""}).status, 200);
    EXPECT_NE(servers->mutual.onlyRequest().clientCertificateSubject.find("CN=client"), std::string::npos);
}

TEST_F(HTTPClientTest, MutualTlsWithoutOrWithAStrangeClientCertificateFails)
{
    SSLBuilder const none("", "", servers->certificates.caFile(), "");
    SSLBuilder const stranger(servers->certificates.strangerCertificate(),
                              servers->certificates.strangerKey(), servers->certificates.caFile(), "");
    for (SSLBuilder const* builder : {&none, &stranger}) {
        HTTPClient client("127.0.0.1", servers->mutual.port(),
                          builder->getClientSSLContext(Context::VERIFY_STRICT));
        // Only the common base class is expected. Under TLS 1.3 the client can finish its side of
        // the handshake before the server has judged the certificate, so the failure may appear in
        // the handshake or later, while the answer is awaited.
        EXPECT_THROW(client.post({"/r", "x", "application/json", "", ""}), Poco::Exception);
    }
    // Checked after both builders: neither attempt got as far as a request.
    EXPECT_TRUE(servers->mutual.requests().empty());
}

TEST_F(HTTPClientTest, ServerOfAnotherAuthorityFailsBeforeAnyHttpByte)
{
    // The stranger's certificate was issued by the other authority, which did not sign the server's.
    for (std::string const& ca : {servers->certificates.strangerCertificate(), std::string()}) {
        SSLBuilder const builder("", "", ca, "");
        HTTPClient client("127.0.0.1", servers->https.port(),
                          builder.getClientSSLContext(Context::VERIFY_STRICT));
        // The request carries a user and password, so a connection to an unverified server would
        // give them away.
        EXPECT_THROW(client.post({"/sign", "{}", "application/json", "device", "secret"}), Poco::Exception);
    }
    // Both handshakes must have failed before a request, and with it the credentials, reached the
    // server.
    EXPECT_TRUE(servers->https.requests().empty());
}

// Error statuses are results, not exceptions: the caller gets 404 and 500 with their bodies just
// like 201.
TEST_F(HTTPClientTest, EveryStatusIsReturnedWithItsBody)
{
    struct Case
    {
        int status;
        std::string body;
    };
    // The 500 body has a zero byte in the middle and must keep all its 7 characters. The 204 case
    // has no body and must not be mistaken for an answer cut short.
    for (Case const& c : {Case{204, ""}, Case{404, "not here"}, Case{500, std::string("bad\0day", 7)},
                          Case{201, "{\"a\":1}"}}) {
        servers->plain.answer(c.status, c.body);
        HTTPClient client("127.0.0.1", servers->plain.port(), nullptr);
        HTTPResponse const response = client.sendRequest({"/", "", "", "", ""}, "GET");
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.body, c.body);
    }
}

// Encrypts the client key anew, tries it with a wrong and with an empty pass phrase, and then with
// the right one.
TEST_F(HTTPClientTest, EncryptedClientKeyLoadsOnlyWithItsPassPhraseWhichNoErrorShows)
{
    arvolt::testsupport::TempDir dir;
    std::string const phrase = "Key-Phrase-4711";
    std::string const encrypted = dir.path("client-encrypted.key");
    arvolt::testsupport::runProgram("/usr/bin/openssl",
                                    {"rsa", "-in", servers->certificates.clientKey(), "-traditional", "-des3",
                                     "-passout", "pass:" + phrase, "-out", encrypted});
    // The first differs from the right phrase in its last digit only. The empty one makes the
    // callback return 0, so OpenSSL gives up instead of asking at the terminal, where the test
    // would hang.
    for (std::string const& wrong : {std::string("Key-Phrase-4712"), std::string()}) {
        SSLBuilder const builder(servers->certificates.clientCertificate(), encrypted,
                                 servers->certificates.caFile(), wrong);
        try {
            builder.getClientSSLContext(Context::VERIFY_STRICT);
            ADD_FAILURE() << "a wrong pass phrase loaded the key";
        } catch (Poco::Exception const& e) {
            // Looks for the first 8 characters, "Key-Phra", so that a shortened phrase in the
            // message is found too.
            EXPECT_EQ(e.displayText().find(phrase.substr(0, 8)), std::string::npos) << e.displayText();
            // An empty string is found in any text, at position 0, so the check would fail for the
            // empty phrase without a leak.
            if (!wrong.empty()) {
                EXPECT_EQ(e.displayText().find(wrong), std::string::npos) << e.displayText();
            }
        }
    }
    SSLBuilder const builder(servers->certificates.clientCertificate(), encrypted,
                             servers->certificates.caFile(), phrase);
    HTTPClient client("127.0.0.1", servers->mutual.port(),
                      builder.getClientSSLContext(Context::VERIFY_STRICT));
    // Success with the same file shows that the failures above came from the pass phrase and not
    // from a bad key file.
    EXPECT_EQ(client.post({"/r", "x", "application/json", "", ""}).status, 200);
    EXPECT_NE(servers->mutual.onlyRequest().clientCertificateSubject.find("CN=client"), std::string::npos);
}

// The files are read while the context is built, so a wrong path shows there and not at the first
// request. The first builder has a good certificate and a missing key, the second a missing
// certificate and no key.
TEST_F(HTTPClientTest, UnreadableFilesFailWhenTheContextIsBuilt)
{
    SSLBuilder const missingKey(servers->certificates.clientCertificate(), "/nonexistent/client.key",
                                servers->certificates.caFile(), "");
    EXPECT_THROW(missingKey.getClientSSLContext(Context::VERIFY_STRICT), Poco::Exception);
    SSLBuilder const missingCertificate("/nonexistent/client.crt", "", servers->certificates.caFile(), "");
    EXPECT_THROW(missingCertificate.getClientSSLContext(Context::VERIFY_STRICT), Poco::Exception);
}

// Misbehaving peers, plain and over TLS: the answer limit, a short answer, cancellation and the
// handshake's time-out.
class HTTPClientPeerTest : public HTTPClientTest
{
protected:
    // 1048576 bytes, the number that the limit test expects in the error text.
    std::size_t const limit = 1 << 20;

    // Only points to a peer: the fixture or the test that made it must keep it alive.
    struct Peer
    {
        char const* name;
        HostilePeer* peer;
        bool tls;
    };

    // The base class goes first, as for every test. The peers are new for each test, so no script
    // or counter carries over from the one before.
    void SetUp() override
    {
        HTTPClientTest::SetUp();
        plainPeer = std::make_unique<HostilePeer>();
        tlsPeer = std::make_unique<HostilePeer>(servers->certificates.serverCertificate(),
                                                servers->certificates.serverKey());
    }

    // The order matters: the silent handshake test takes the TLS peer by its index, 1.
    std::vector<Peer> peers() { return {{"plain", plainPeer.get(), false}, {"tls", tlsPeer.get(), true}}; }

    // For a plain peer the context stays null, which makes the session skip the handshake. The
    // client keeps the bare canceller pointer, so a test must declare its canceller before the
    // client.
    std::unique_ptr<HTTPClient> client(Peer const& peer, ExchangeCanceller* canceller = nullptr) const
    {
        Poco::AutoPtr<Context> context;
        if (peer.tls) {
            context = SSLBuilder("", "", servers->certificates.caFile(), "")
                          .getClientSSLContext(Context::VERIFY_STRICT);
        }
        auto made = std::make_unique<HTTPClient>("127.0.0.1", peer.peer->port(), context, canceller);
        made->setResponseLimit(limit);
        return made;
    }

    std::unique_ptr<HostilePeer> plainPeer;
    std::unique_ptr<HostilePeer> tlsPeer;
};

TEST_F(HTTPClientPeerTest, AnswersBeyondTheLimitFailWithLittleMemoryAndTheConnectionClosed)
{
    struct Case
    {
        char const* what;
        HostilePeer::Play play;
    };
    // One answer is 52428800 bytes long, fifty times the limit, and the other has no end, so a
    // client that first read everything would never return from it.
    for (Case const& c : {Case{"50 MB", {Behaviour::Huge, 201, "", 50u << 20}},
                          Case{"endless", {Behaviour::Endless, 200, "", 0}}}) {
        for (Peer const& peer : peers()) {
            SCOPED_TRACE(std::string(c.what) + " " + peer.name);
            peer.peer->play({c.play});
            // The peer serves several cases, so its count is compared with the one before this
            // exchange and not with a fixed number.
            int const closedBefore = peer.peer->closedByClient();
            ResidentGrowth const growth;
            try {
                client(peer)->post({"/sign", "{}", "application/json", "", ""});
                ADD_FAILURE() << "an answer beyond the limit was taken";
            } catch (Poco::Net::MessageException const& e) {
                // The text is checked because the type is not enough: an answer cut short and an
                // answer that never began are MessageExceptions too.
                EXPECT_NE(e.displayText().find("limit of 1048576 bytes"), std::string::npos)
                    << e.displayText();
            }
            EXPECT_GROWTH_BELOW(growth, 8 * 1024);
            // The peer learns of the close in its own time, so the count is waited for. By now the
            // temporary client is gone, and its socket with it.
            EXPECT_TRUE(waitUntil([&] { return peer.peer->closedByClient() > closedBefore; }));
        }
    }
}

TEST_F(HTTPClientPeerTest, AnswersUpToTheLimitArriveWholeAndShortOnesFail)
{
    // Exactly at the limit: 128 chunks of 8192 bytes make 1048576, and the client refuses only
    // what is longer.
    std::string const full(limit, '7');
    for (Peer const& peer : peers()) {
        SCOPED_TRACE(peer.name);
        peer.peer->play({{Behaviour::Answer, 201, full, 0}});
        HTTPResponse const response = client(peer)->post({"/sign", "{}", "application/json", "", ""});
        EXPECT_EQ(response.status, 201);
        EXPECT_EQ(response.body, full);
        // Declares 1000 bytes but sends 31, well within the limit, so only the comparison with the
        // declared length can fail.
        peer.peer->play({{Behaviour::Answer, 200, std::string(31, 'x'), 1000}});
        try {
            client(peer)->post({"/sign", "{}", "application/json", "", ""});
            ADD_FAILURE() << "a short answer was taken";
        } catch (Poco::Exception const& e) {
            EXPECT_NE(e.displayText().find("ended after 31 of 1000 bytes"), std::string::npos)
                << e.displayText();
        }
    }
}

// Cancels from the test's thread while another one is blocked in the exchange, then checks that
// the canceller stays in force for new clients until it is reset.
TEST_F(HTTPClientPeerTest, CancelEndsAnExchangeInFlightAndRefusesNewOnesUntilReset)
{
    struct Case
    {
        char const* what;
        HostilePeer::Play play;
        bool silentHandshake;
    };
    // The silent peer holds a TLS client in its handshake and a plain one in the wait for the
    // answer. The trickling peer has begun to answer, so the client is cancelled while it reads.
    for (Case const& c : {Case{"silent", {Behaviour::Silent, 0, "", 0}, true},
                          Case{"trickle", {Behaviour::Trickle, 201, "", 0}, false}}) {
        for (Peer const& peer : peers()) {
            SCOPED_TRACE(std::string(c.what) + " " + peer.name);
            peer.peer->play({c.play});
            ExchangeCanceller canceller;
            std::unique_ptr<HTTPClient> const inFlight = client(peer, &canceller);
            int const connectionsBefore = peer.peer->connections();
            std::size_t const requestsBefore = peer.peer->requestLines().size();
            // The future keeps the exception of the other thread until get rethrows it here.
            auto exchange = std::async(std::launch::async, [&] {
                inFlight->post({"/sign", "{}", "application/json", "", ""});
            });
            // Cancels only when the exchange is known to be under way. A silent peer may never see
            // a request line, so for it the new connection is the sign; for the trickle it is the
            // request line.
            ASSERT_TRUE(waitUntil([&] {
                return c.silentHandshake ? peer.peer->connections() > connectionsBefore
                                         : peer.peer->requestLines().size() > requestsBefore;
            }));
            canceller.cancel();
            // 10 s is well below the session's time-out of 60 s, so an exchange that merely timed
            // out does not pass for a cancelled one.
            ASSERT_EQ(exchange.wait_for(std::chrono::seconds(10)), std::future_status::ready);
            try {
                exchange.get();
                ADD_FAILURE() << "a cancelled exchange succeeded";
            } catch (Poco::IOException const& e) {
                // Poco's network errors are IOExceptions as well; the exact text tells the cancel
                // from a connection that simply broke.
                EXPECT_EQ(e.displayText(), "I/O error: The exchange was cancelled");
            }
            int const connections = peer.peer->connections();
            // A new client with the same canceller must fail without opening a connection, which
            // the unchanged count shows.
            EXPECT_THROW(client(peer, &canceller)->post({"/sign", "{}", "application/json", "", ""}),
                         Poco::IOException);
            EXPECT_EQ(peer.peer->connections(), connections);
            // After the reset the same canceller serves an ordinary exchange again.
            canceller.reset();
            peer.peer->play({{Behaviour::Answer, 200, "{}", 0}});
            EXPECT_EQ(client(peer, &canceller)->post({"/sign", "{}", "application/json", "", ""}).body, "{}");
        }
    }
}

TEST_F(HTTPClientPeerTest, CancelEndsASendOfABodyThePeerNeverTakes)
{
    // Far beyond what the socket buffers hold, so that the send blocks; only a cancel that shuts the
    // write side down ends it before the session's time-out of 60 s. Over TLS the close then writes
    // its goodbye on that socket, which must not end the program either.
    std::string const body(64u << 20, 'b');
    for (Peer const& peer : peers()) {
        SCOPED_TRACE(peer.name);
        peer.peer->play({{Behaviour::Deaf, 0, "", 0}});
        ExchangeCanceller canceller;
        std::unique_ptr<HTTPClient> const inFlight = client(peer, &canceller);
        std::size_t const requestsBefore = peer.peer->requestLines().size();
        auto exchange = std::async(std::launch::async, [&] {
            inFlight->post({"/upload", body, "application/octet-stream", "", ""});
        });
        // The request line has arrived while the peer takes none of the body, so the cancel meets
        // the client in the middle of its send.
        ASSERT_TRUE(waitUntil([&] { return peer.peer->requestLines().size() > requestsBefore; }));
        canceller.cancel();
        ASSERT_EQ(exchange.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        try {
            exchange.get();
            ADD_FAILURE() << "a cancelled send succeeded";
        } catch (Poco::IOException const& e) {
            EXPECT_EQ(e.displayText(), "I/O error: The exchange was cancelled");
        }
    }
}

// The peer accepts the connection and then says nothing, so the client waits in the TLS handshake
// until the deadline set beside it shuts the socket down.
TEST_F(HTTPClientPeerTest, ASilentHandshakeEndsWithinTheSessionTimeOutAsAWhole)
{
    tlsPeer->play({{Behaviour::Silent, 0, "", 0}});
    std::unique_ptr<HTTPClient> const silent = client(peers()[1]);
    // One second. It must be set before the first request, because the session reads it when it
    // connects.
    silent->setTimeout(Poco::Timespan(1, 0));
    try {
        silent->post({"/sign", "{}", "application/json", "", ""});
        ADD_FAILURE() << "a silent handshake succeeded";
    } catch (Poco::TimeoutException const& e) {
        // The session puts these words into the error when its deadline for the whole handshake
        // has passed.
        EXPECT_NE(e.displayText().find("TLS handshake"), std::string::npos) << e.displayText();
    }
}

TEST_F(HTTPClientPeerTest, TlsTwelveIsTheLeastAndThirteenIsTakenWhereOffered)
{
    struct Case
    {
        char const* what;
        HostilePeer::Versions versions;
        bool works;
    };
    // The context is asked for with TLSV1_2_CLIENT_USE. The cases show that this is a lower bound
    // and not the only version: 1.3 works, and a peer that stops at 1.1 is refused.
    for (Case const& c : {Case{"1.3 only", HostilePeer::Versions::Only13, true},
                          Case{"up to 1.1", HostilePeer::Versions::UpTo11, false}}) {
        SCOPED_TRACE(c.what);
        // The versions are fixed when a peer is made, so each case needs its own instead of the
        // fixture's.
        HostilePeer peer(servers->certificates.serverCertificate(), servers->certificates.serverKey(),
                         c.versions);
        peer.play({{Behaviour::Answer, 200, "{}", 0}});
        std::unique_ptr<HTTPClient> const tls = client({c.what, &peer, true});
        if (c.works) {
            EXPECT_EQ(tls->post({"/sign", "{}", "application/json", "", ""}).body, "{}");
        } else {
            EXPECT_THROW(tls->post({"/sign", "{}", "application/json", "", ""}), Poco::Exception);
            EXPECT_TRUE(peer.requestLines().empty());
        }
    }
}

// A plain HTTP server on 127.0.0.1 that takes its connections one after another and treats the
// requests on each by its script; after the last step it closes the connection.
class ScriptedServer
{
public:
    enum Step {
        Answer,  // 200 "ok", the connection kept
        Close,   // closes without an answer
        Partial, // a part of a status line, then closes
        Silent,  // says nothing until the client closes or the server goes
    };

    // The outer list holds one script per connection, in the order of acceptance. The thread works
    // on its own copy, since the argument is gone when the constructor returns.
    explicit ScriptedServer(std::vector<std::vector<Step>> connections)
        : listener_(Poco::Net::SocketAddress("127.0.0.1", 0)), thread_([this, connections] {
              for (auto const& steps : connections) {
                  try {
                      // An exception that left the thread would end the whole program, so it
                      // becomes a test failure instead.
                      serve(steps);
                  } catch (Poco::Exception const& e) {
                      ADD_FAILURE() << e.displayText();
                  }
                  if (stopping_) {
                      break;
                  }
              }
          })
    {
    }
    ~ScriptedServer()
    {
        // Ends a wait for a connection that never comes.
        stopping_ = true;
        // The thread may be blocked in accept, which has no time-out. This connection wakes it;
        // serve then sees stopping_ and returns before it counts anything.
        Poco::Net::StreamSocket wake;
        wake.connect(listener_.address());
        wake.close();
        thread_.join();
    }

    std::uint16_t port() const { return listener_.address().port(); }
    int connections() const { return connections_; }
    int requests() const { return requests_; }
    // Connections the server closed.
    int closed() const { return closed_; }

private:
    // Serves one connection and takes one step for each request it has read. The script ends early
    // when the client closes.
    void serve(std::vector<Step> const& steps)
    {
        Poco::Net::StreamSocket connection = listener_.acceptConnection();
        if (stopping_) {
            return;
        }
        // Keeps a client that neither sends nor closes from holding the thread for ever; the
        // time-out ends up as a test failure.
        connection.setReceiveTimeout(Poco::Timespan(30, 0));
        ++connections_;
        for (Step step : steps) {
            if (!readRequest(connection)) {
                break;
            }
            // Counted once the body has been read whole, whatever the step then does, so
            // unanswered requests count too.
            ++requests_;
            if (step == Answer) {
                send(connection, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: keep-alive\r\n\r\nok");
            } else if (step == Partial) {
                // One byte is enough for the client to regard the answer as begun, and the missing
                // line end leaves it unusable.
                send(connection, "HTTP/1.1 2");
                break;
            } else if (step == Silent) {
                // Wakes every 100 ms to look at stopping_, so that the destructor does not wait
                // for a client that stays connected.
                while (!stopping_ &&
                       !connection.poll(Poco::Timespan(0, 100000), Poco::Net::Socket::SELECT_READ)) {
                }
                break;
            } else {
                break;
            }
        }
        connection.close();
        // Counted after the close, so a test that sees the number knows that the socket is already
        // closed.
        ++closed_;
    }

    static void send(Poco::Net::StreamSocket& connection, std::string const& text)
    {
        connection.sendBytes(text.data(), static_cast<int>(text.size()));
    }

    // Reads one request to the end of its body; false when the connection ended first.
    static bool readRequest(Poco::Net::StreamSocket& connection)
    {
        std::string text;
        char c = 0;
        // Reads byte by byte, so that nothing of the body is swallowed together with the head.
        while (text.find("\r\n\r\n") == std::string::npos) {
            if (connection.receiveBytes(&c, 1) != 1) {
                return false;
            }
            text += c;
        }
        std::string const lower = Poco::toLower(text);
        std::size_t const at = lower.find("content-length:");
        std::size_t length = 0;
        if (at != std::string::npos) {
            // 15 is the length of "content-length:". For "Content-Length: 6" the line end lies 17
            // characters after its start, which leaves the 2 characters " 6" and, trimmed, 6. The
            // position found in the lower-case copy holds for the original as well.
            length = static_cast<std::size_t>(
                Poco::NumberParser::parse(Poco::trim(text.substr(at + 15, text.find("\r\n", at) - at - 15))));
        }
        // The body's content does not matter here, but it must be taken off the connection, or it
        // would be read as the start of the next request.
        for (std::size_t i = 0; i < length; ++i) {
            if (connection.receiveBytes(&c, 1) != 1) {
                return false;
            }
        }
        return true;
    }

    Poco::Net::ServerSocket listener_;
    std::atomic<int> connections_{0};
    std::atomic<int> requests_{0};
    std::atomic<int> closed_{0};
    std::atomic<bool> stopping_{false};
    // Declared last, so that the listener, the counters and the flag exist before the thread
    // starts to use them.
    std::thread thread_;
};

// The first request of a kept-alive client is answered; then the server treats the second as scripted.
TEST(HTTPClientKeptConnection, OnlyAFailureBeforeAnyByteOfTheAnswerOnAKeptConnectionIsSentAgain)
{
    using Step = ScriptedServer::Step;
    struct Case
    {
        char const* what;
        std::vector<std::vector<Step>> connections;
        bool answered; // the second request
        int connections_;
        int requests; // as the server read them
    };
    // In "closed unanswered" the first connection reads the first request and the second one, and
    // the fresh connection reads the repeat: 2 connections, 3 requests. In "fresh one closed too"
    // the third script is there to answer a second repeat, which must not come.
    Case const cases[] = {
        // The server closed the kept connection while it was idle: the request goes on a fresh one.
        {"closed while idle", {{Step::Answer}, {Step::Answer}}, true, 2, 2},
        // The request reached the server, which closed without a byte of an answer.
        {"closed unanswered", {{Step::Answer, Step::Close}, {Step::Answer}}, true, 2, 3},
        // Once only: the fresh connection fails as well.
        {"fresh one closed too", {{Step::Answer}, {Step::Close}, {Step::Answer}}, false, 2, 2},
        // A part of the answer came: the request was taken, it is not sent again.
        {"answer begun", {{Step::Answer, Step::Partial}, {Step::Answer}}, false, 1, 2},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer server(c.connections);
        HTTPClient client("127.0.0.1", server.port(), nullptr);
        client.setKeepAlive(true);
        HTTPRequest const request{"/a", "sample", "text/plain", "", ""};
        ASSERT_EQ(client.sendRequest(request, "PATCH").body, "ok");
        // A first script of one step means that the server closes right after its answer. The test
        // waits for that close, so that the second request surely meets a connection closed while
        // idle.
        if (c.connections[0].size() == 1) {
            ASSERT_TRUE(arvolt::testsupport::waitUntil([&] { return server.closed() == 1; }));
        }
        std::string outcome;
        try {
            outcome = client.sendRequest(request, "PATCH").body;
        } catch (Poco::Exception const& e) {
            // The prefix keeps a failure apart from a body, so that one string holds either
            // outcome and shows it when the check fails.
            outcome = "failed: " + e.displayText();
        }
        if (c.answered) {
            EXPECT_EQ(outcome, "ok");
        } else {
            EXPECT_EQ(outcome.rfind("failed: ", 0), 0u) << outcome;
        }
        EXPECT_EQ(server.connections(), c.connections_);
        EXPECT_EQ(server.requests(), c.requests);
    }
}

TEST(HTTPClientKeptConnection, AFreshConnectionClosedUnansweredFailsAtOnce)
{
    for (bool keepAlive : {false, true}) {
        // The second script would answer a repeat, so a wrong one would show as a success and as a
        // second connection.
        ScriptedServer server({{ScriptedServer::Close}, {ScriptedServer::Answer}});
        HTTPClient client("127.0.0.1", server.port(), nullptr);
        client.setKeepAlive(keepAlive);
        // The server has read the whole request and then closes, so the client sees a plain end of
        // the connection, for which exchange throws this very type.
        EXPECT_THROW(client.sendRequest({"/a", "", "", "", ""}, "GET"), Poco::Net::NoMessageException);
        EXPECT_EQ(server.connections(), 1) << keepAlive;
    }
}

// A server that vanished without a word holds the client for the session's time-out once, not twice.
TEST(HTTPClientKeptConnection, ASilentServerIsWaitedForOnce)
{
    // The second script would answer if the request were sent again after the time-out. The
    // session's time-out is left as it is, so the test lasts that long.
    ScriptedServer server({{ScriptedServer::Answer, ScriptedServer::Silent}, {ScriptedServer::Answer}});
    HTTPClient client("127.0.0.1", server.port(), nullptr);
    client.setKeepAlive(true);
    HTTPRequest const request{"/a", "sample", "text/plain", "", ""};
    ASSERT_EQ(client.sendRequest(request, "PATCH").body, "ok");
    EXPECT_THROW(client.sendRequest(request, "PATCH"), Poco::TimeoutException);
    EXPECT_EQ(server.connections(), 1);
    // Both requests were read on the one connection: the second did reach the server, and only its
    // answer stayed out.
    EXPECT_EQ(server.requests(), 2);
}

} // namespace
