#include <arvolt/httpclient/HTTPClient.h>
#include <arvolt/httpclient/SSLBuilder.h>
#include <arvolt/testsupport/CapturingHttpServer.h>
#include <arvolt/testsupport/Programs.h>
#include <arvolt/testsupport/TempDir.h>
#include <arvolt/testsupport/TestCertificates.h>

#include <Poco/Base64Encoder.h>
#include <Poco/Exception.h>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

namespace {

using arvolt::HTTPClient;
using arvolt::HTTPRequest;
using arvolt::HTTPResponse;
using arvolt::SSLBuilder;
using arvolt::testsupport::CapturedRequest;
using arvolt::testsupport::CapturingHttpServer;
using arvolt::testsupport::TestCertificates;
using Poco::Net::Context;

std::string basic(std::string const& user, std::string const& password)
{
    std::ostringstream out;
    Poco::Base64Encoder encoder(out);
    encoder << user << ':' << password;
    encoder.close();
    return "Basic " + out.str();
}

class HTTPClientTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        certificates = new TestCertificates();
        plain = new CapturingHttpServer();
        https = new CapturingHttpServer({certificates->serverCertificate(), certificates->serverKey(), ""});
        mutual = new CapturingHttpServer(
            {certificates->serverCertificate(), certificates->serverKey(), certificates->caFile()});
    }

    static void TearDownTestSuite()
    {
        delete mutual;
        delete https;
        delete plain;
        delete certificates;
    }

    void SetUp() override
    {
        for (CapturingHttpServer* server : {plain, https, mutual}) {
            server->clear();
            server->answer(200, "fine");
        }
    }

    static CapturedRequest only(CapturingHttpServer const& server)
    {
        std::vector<CapturedRequest> const requests = server.requests();
        EXPECT_EQ(requests.size(), 1u);
        return requests.empty() ? CapturedRequest() : requests.front();
    }

    static TestCertificates* certificates;
    static CapturingHttpServer* plain;
    static CapturingHttpServer* https;
    static CapturingHttpServer* mutual;
};

TestCertificates* HTTPClientTest::certificates = nullptr;
CapturingHttpServer* HTTPClientTest::plain = nullptr;
CapturingHttpServer* HTTPClientTest::https = nullptr;
CapturingHttpServer* HTTPClientTest::mutual = nullptr;

TEST_F(HTTPClientTest, PlainRequestsCarryMethodTargetTypeAndEveryByte)
{
    struct Case
    {
        char const* method;
        std::string target;
        std::string body;
        char const* contentType;
    };
    for (Case const& c :
         {Case{"GET", "/api/v1/pairingSession/abc", "", ""}, Case{"DELETE", "/x?y=1&z=%20", "", "text/plain"},
          Case{"POST", "/sign", std::string("a\0b\0\0c", 6), "application/octet-stream"},
          Case{"PUT", "/r/register/", "{\"registrationId\":\"d\"}", "application/json"},
          Case{"PATCH", "/", std::string(20000, 'x'), "application/json"}}) {
        SCOPED_TRACE(c.method);
        plain->clear();
        HTTPClient client("127.0.0.1", plain->port(), nullptr);
        HTTPResponse const response = client.sendRequest({c.target, c.body, c.contentType, "", ""}, c.method);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body, "fine");
        CapturedRequest const seen = only(*plain);
        EXPECT_EQ(seen.method, c.method);
        EXPECT_EQ(seen.target, c.target);
        EXPECT_EQ(seen.body, c.body);
        EXPECT_EQ(seen.body.size(), c.body.size());
        EXPECT_TRUE(seen.hasContentLength);
        EXPECT_EQ(seen.contentLength, std::to_string(c.body.size()));
        EXPECT_EQ(seen.contentType, c.contentType);
        EXPECT_FALSE(seen.hasAuthorization);
    }
}

TEST_F(HTTPClientTest, PostAndPutNameTheirMethods)
{
    HTTPClient client("127.0.0.1", plain->port(), nullptr);
    client.post({"/a", "1", "application/json", "", ""});
    client.put({"/b", "2", "application/json", "", ""});
    std::vector<CapturedRequest> const seen = plain->requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[1].method, "PUT");
}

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
        https->clear();
        SSLBuilder const builder("", "", certificates->caFile(), "");
        HTTPClient client("127.0.0.1", https->port(), builder.getClientSSLContext(Context::VERIFY_STRICT));
        EXPECT_EQ(client.post({"/sign", "{}", "application/json", c.user, c.password}).status, 200);
        CapturedRequest const seen = only(*https);
        EXPECT_EQ(seen.hasAuthorization, c.sent);
        if (c.sent) {
            EXPECT_EQ(seen.authorization, basic(c.user, c.password));
        }
        EXPECT_TRUE(seen.clientCertificateSubject.empty());
    }
}

TEST_F(HTTPClientTest, MutualTlsShowsTheClientCertificate)
{
    SSLBuilder const builder(certificates->clientCertificate(), certificates->clientKey(),
                             certificates->caFile(), "");
    HTTPClient client("127.0.0.1", mutual->port(), builder.getClientSSLContext(Context::VERIFY_STRICT));
    EXPECT_EQ(client.put({"/r", "x", "application/json", "", ""}).status, 200);
    EXPECT_NE(only(*mutual).clientCertificateSubject.find("CN=client"), std::string::npos);
}

TEST_F(HTTPClientTest, MutualTlsWithoutOrWithAStrangeClientCertificateFails)
{
    SSLBuilder const none("", "", certificates->caFile(), "");
    SSLBuilder const stranger(certificates->strangerCertificate(), certificates->strangerKey(),
                              certificates->caFile(), "");
    for (SSLBuilder const* builder : {&none, &stranger}) {
        HTTPClient client("127.0.0.1", mutual->port(), builder->getClientSSLContext(Context::VERIFY_STRICT));
        EXPECT_THROW(client.post({"/r", "x", "application/json", "", ""}), Poco::Exception);
    }
    EXPECT_TRUE(mutual->requests().empty());
}

TEST_F(HTTPClientTest, ServerOfAnotherAuthorityFailsBeforeAnyHttpByte)
{
    // The stranger's certificate was issued by the other authority, which did not sign the server's.
    for (std::string const& ca : {certificates->strangerCertificate(), std::string()}) {
        SSLBuilder const builder("", "", ca, "");
        HTTPClient client("127.0.0.1", https->port(), builder.getClientSSLContext(Context::VERIFY_STRICT));
        EXPECT_THROW(client.post({"/sign", "{}", "application/json", "device", "secret"}), Poco::Exception);
    }
    EXPECT_TRUE(https->requests().empty());
}

TEST_F(HTTPClientTest, EveryStatusIsReturnedWithItsBody)
{
    struct Case
    {
        int status;
        std::string body;
    };
    for (Case const& c : {Case{204, ""}, Case{404, "not here"}, Case{500, std::string("bad\0day", 7)},
                          Case{201, "{\"a\":1}"}}) {
        plain->answer(c.status, c.body);
        HTTPClient client("127.0.0.1", plain->port(), nullptr);
        HTTPResponse const response = client.sendRequest({"/", "", "", "", ""}, "GET");
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.body, c.body);
    }
}

TEST_F(HTTPClientTest, EncryptedClientKeyLoadsOnlyWithItsPassPhraseWhichNoErrorShows)
{
    arvolt::testsupport::TempDir dir;
    std::string const phrase = "Key-Phrase-4711";
    std::string const encrypted = dir.path("client-encrypted.key");
    arvolt::testsupport::runProgram("/usr/bin/openssl",
                                    {"rsa", "-in", certificates->clientKey(), "-traditional", "-des3",
                                     "-passout", "pass:" + phrase, "-out", encrypted});
    for (std::string const& wrong : {std::string("Key-Phrase-4712"), std::string()}) {
        SSLBuilder const builder(certificates->clientCertificate(), encrypted, certificates->caFile(), wrong);
        try {
            builder.getClientSSLContext(Context::VERIFY_STRICT);
            ADD_FAILURE() << "a wrong pass phrase loaded the key";
        } catch (Poco::Exception const& e) {
            EXPECT_EQ(e.displayText().find(phrase.substr(0, 8)), std::string::npos) << e.displayText();
            if (!wrong.empty()) {
                EXPECT_EQ(e.displayText().find(wrong), std::string::npos) << e.displayText();
            }
        }
    }
    SSLBuilder const builder(certificates->clientCertificate(), encrypted, certificates->caFile(), phrase);
    HTTPClient client("127.0.0.1", mutual->port(), builder.getClientSSLContext(Context::VERIFY_STRICT));
    EXPECT_EQ(client.post({"/r", "x", "application/json", "", ""}).status, 200);
    EXPECT_NE(only(*mutual).clientCertificateSubject.find("CN=client"), std::string::npos);
}

TEST_F(HTTPClientTest, UnreadableFilesFailWhenTheContextIsBuilt)
{
    SSLBuilder const missingKey(certificates->clientCertificate(), "/nonexistent/client.key",
                                certificates->caFile(), "");
    EXPECT_THROW(missingKey.getClientSSLContext(Context::VERIFY_STRICT), Poco::Exception);
    SSLBuilder const missingCertificate("/nonexistent/client.crt", "", certificates->caFile(), "");
    EXPECT_THROW(missingCertificate.getClientSSLContext(Context::VERIFY_STRICT), Poco::Exception);
}

} // namespace
