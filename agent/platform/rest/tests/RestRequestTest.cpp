#include <rest/RestRequest.h>
#include <rest/RestRequestException.h>

#include <arvolt/testsupport/CapturingHttpServer.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>

namespace {

using arvolt::testsupport::CapturedRequest;
using arvolt::testsupport::TestHttpServers;

// A PUT with a fixed body and its own Content-Length, as the library's users send.
class BodyPut : public rest::RestRequestPut
{
public:
    using rest::RestRequestPut::RestRequestPut;

    void updateHeaders(Poco::Net::HTTPRequest& request) override
    {
        rest::RestRequestPut::updateHeaders(request);
        request.setContentLength(static_cast<std::streamsize>(body.size()));
    }

    void injectBody(std::ostream& out) override
    {
        out << body.substr(0, body.size() / 2);
        if (abortInBody) {
            std::thread([this] { abort(); }).join();
        }
        out << body.substr(body.size() / 2);
    }

    std::string body = "block of bytes";
    bool abortInBody = false;
};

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
    rest::RestRequestGet trusted(options);
    std::ostringstream out;
    trusted.execute(url(servers->https.port(), "https"), out);
    EXPECT_EQ(out.str(), "secure");

    // The test CA is in no system store: an empty path must not mean "no verification".
    options.certificationAuthorityPath.clear();
    rest::RestRequestGet system(options);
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
    EXPECT_THROW(get.execute("ftp://127.0.0.1:1/x", out), std::invalid_argument);
    // A broken URL is reported without its text, which may carry a signature.
    try {
        get.execute("http://127.0.0.1:99999999/c/b?sig=secret%zz", out);
        ADD_FAILURE() << "no exception";
    } catch (std::exception const& e) {
        EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << e.what();
    }
}

} // namespace
