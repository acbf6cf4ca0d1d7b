/*
 * Runs the signing and registration handlers against local HTTP, HTTPS and mutual TLS servers and
 * examines what arrives there. The suite shares one set of servers and a temporary directory with
 * an encrypted client key; the answer is set again before each test. Helpers build a security
 * context, send a request through a new handler and return the response, after which the test
 * reads the captured request from the server. Failure tests also check that no request was
 * captured and, where they look at the message, that it holds no pass phrase or password.
 */
#include "DeviceRegistrationHandler.h"
#include "SigningRequestHandler.h"

#include <arvolt/certkit/OpenSSLUtil.h>
#include <arvolt/testsupport/CapturingHttpServer.h>
#include <arvolt/testsupport/Programs.h>
#include <arvolt/testsupport/TempDir.h>
#include <arvolt/testsupport/TestCertificates.h>

#include <Poco/Dynamic/Var.h>
#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

namespace {

using arvolt::AzureCloudOptions;
using arvolt::DeviceRegistrationHandler;
using arvolt::HTTPResponse;
using arvolt::SecurityContextOptions;
using arvolt::SigningRequestHandler;
using arvolt::SigningRequestOptions;
using arvolt::testsupport::basicAuthorization;
using arvolt::testsupport::CapturedRequest;
using arvolt::testsupport::CapturingHttpServer;
using arvolt::testsupport::TempDir;
using arvolt::testsupport::TestHttpServers;

// Shares the part "Key-Phrase" with the wrong phrase used in a later test, so a single search of
// an error message finds either of them.
std::string const keyPhrase = "Device-Key-Phrase-77";
std::string const basicPassword = "Basic-Password-88";

// The only member of a JSON object body, which must have no other.
std::string onlyMember(std::string const& body, std::string const& name)
{
    // A body that is not a JSON object makes the parser or extract throw, which fails the calling
    // test.
    Poco::JSON::Object::Ptr const object =
        Poco::JSON::Parser().parse(body).extract<Poco::JSON::Object::Ptr>();
    EXPECT_EQ(object->size(), 1u) << body;
    return object->getValue<std::string>(name);
}

// Points OpenSSL's default store at a file for the life of the object.
class DefaultStore
{
public:
    // Saves the present setting before replacing it. The variable belongs to the whole process, so
    // it affects every default store loaded while the object lives.
    explicit DefaultStore(std::string const& file)
    {
        char const* old = std::getenv("SSL_CERT_FILE");
        had_ = old != nullptr;
        // Copied into a string because the pointer from getenv may no longer be valid once setenv
        // has run.
        old_ = had_ ? old : "";
        ::setenv("SSL_CERT_FILE", file.c_str(), 1);
    }
    // Restores the earlier state exactly: a variable that was unset is removed again rather than
    // left as an empty string.
    ~DefaultStore() { had_ ? ::setenv("SSL_CERT_FILE", old_.c_str(), 1) : ::unsetenv("SSL_CERT_FILE"); }

private:
    bool had_;
    std::string old_;
};

// Base for both suites in the document. The setup is static and inherited, so it runs once for
// each suite: the first teardown deletes the shared objects and the next suite's setup creates new
// ones.
class RequestHandlersTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Both objects must exist before the openssl call, which reads the client key from the
        // servers' certificates and writes its output into the directory.
        servers = new TestHttpServers();
        dir = new TempDir();
        // Makes a copy of the client's key protected by keyPhrase, so that the handlers must use
        // the configured pass phrase to load it.
        arvolt::testsupport::runProgram("/usr/bin/openssl",
                                        {"rsa", "-in", servers->certificates.clientKey(), "-traditional",
                                         "-des3", "-passout", "pass:" + keyPhrase, "-out", encryptedKey()});
    }

    static void TearDownTestSuite()
    {
        delete dir;
        delete servers;
    }

    // Default answer for each test. The body contains a backslash followed by n, not a real line
    // break, as JSON requires.
    void SetUp() override { servers->reset(201, "{\"Certificate\":\"-----BEGIN CERTIFICATE-----\\n\"}"); }

    static std::string encryptedKey() { return dir->path("client-encrypted.key"); }

    // Scheme and server are separate arguments, so a test can aim an http address at a server that
    // speaks only TLS.
    static std::string url(char const* scheme, CapturingHttpServer const& server, char const* rest)
    {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(server.port()) + rest;
    }

    // The caller chooses the authority used to check the server; the client certificate, encrypted
    // key and phrase are the matching set.
    static SecurityContextOptions clientCertificate(std::string const& ca)
    {
        SecurityContextOptions context;
        context.securityClass = "ClientSideCertificate";
        context.certificationAuthorityPath = ca;
        context.certificatePath = servers->certificates.clientCertificate();
        context.privateKeyPath = encryptedKey();
        context.privateKeyPassword = keyPhrase;
        return context;
    }

    // Sets no certificate or key path. An empty password is a case of its own, tested below.
    static SecurityContextOptions basicAuth(std::string const& ca, std::string const& password)
    {
        SecurityContextOptions context;
        context.securityClass = "BasicAuth";
        context.certificationAuthorityPath = ca;
        context.username = "device-user";
        context.password = password;
        return context;
    }

    // One complete signing exchange with a new handler: options first, then the request text, then
    // the post. Exceptions pass through to the test.
    static HTTPResponse sign(std::string const& uri, SecurityContextOptions const& context,
                             std::string const& csr)
    {
        SigningRequestOptions options;
        options.uri = uri;
        options.securityContext = context;
        SigningRequestHandler handler;
        handler.init(options);
        handler.setCSRData(csr);
        return handler.postSigningRequest();
    }

    // Static because the setup runs before any test object exists; each test gets its own object
    // but works with the same servers.
    static TestHttpServers* servers;
    static TempDir* dir;
};

TestHttpServers* RequestHandlersTest::servers = nullptr;
TempDir* RequestHandlersTest::dir = nullptr;

TEST_F(RequestHandlersTest, SigningRequestWithTheDeviceCertificatePostsTheRequestAsCompactJson)
{
    std::string keyPem;
    // A real key and signing request are generated, so the body is tested with genuine multi-line
    // PEM text.
    rsa_st* key = arvolt::utils::OpenSSLUtil().generateRSAPrivateKey(2048, "", keyPem);
    ASSERT_NE(key, nullptr);
    arvolt::utils::CertificateConfig subject{"DE", "Munich", "Bavaria", "Arvolt", "device-1", ""};
    std::string csr;
    arvolt::utils::OpenSSLUtil().generateX509CSR_RSA(key, subject, csr);
    ASSERT_FALSE(csr.empty());

    // The escaped space and the second parameter would reveal any decoding or re-encoding of the
    // query on its way to the server.
    std::string const uri = url("https", servers->mutual, "/api/csr?tenant=a%20b&x=1");
    HTTPResponse const response = sign(uri, clientCertificate(servers->certificates.caFile()), csr);
    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.body, "{\"Certificate\":\"-----BEGIN CERTIFICATE-----\\n\"}");

    CapturedRequest const seen = servers->mutual.onlyRequest();
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.target, uri); // as written, the query unchanged
    EXPECT_EQ(seen.contentType, "application/json");
    // The device identifies itself in the TLS handshake here, so there must be no Authorization
    // header, while the server must see the client's subject.
    EXPECT_FALSE(seen.hasAuthorization);
    EXPECT_NE(seen.clientCertificateSubject.find("CN=client"), std::string::npos);
    // In the source the doubled backslash stands for the two characters backslash and n, so this
    // expects an escaped line break in the raw body.
    EXPECT_EQ(seen.body.rfind("{\"CSR\":\"-----BEGIN CERTIFICATE REQUEST-----\\n", 0), 0u) << seen.body;
    EXPECT_EQ(seen.body.find('\n'), std::string::npos) << "line breaks are escaped";
    // The body ends directly after the closing brace, without a line break or padding.
    EXPECT_EQ(seen.body.substr(seen.body.size() - 2), "\"}");
    // Decoding the JSON must give back the original PEM text with its line breaks, which shows
    // that the escaping loses nothing.
    EXPECT_EQ(onlyMember(seen.body, "CSR"), csr);
}

TEST_F(RequestHandlersTest, WrongKeyPhraseFailsWithoutShowingEitherPhrase)
{
    SecurityContextOptions context = clientCertificate(servers->certificates.caFile());
    // Only the phrase differs from a working context, so loading the key is the step that has to
    // fail.
    context.privateKeyPassword = "Wrong-Key-Phrase-99";
    try {
        sign(url("https", servers->mutual, "/csr"), context, "x");
        ADD_FAILURE() << "signed with a wrong pass phrase";
    } catch (Poco::Exception const& e) {
        // Searching for the shared part covers the wrong phrase that was configured as well as the
        // correct one.
        EXPECT_EQ(e.displayText().find("Key-Phrase"), std::string::npos) << e.displayText();
    }
    // The failure must come before any request is sent, so the server has captured nothing.
    EXPECT_TRUE(servers->mutual.requests().empty());
}

TEST_F(RequestHandlersTest, BasicAuthUsesTlsWhateverTheSchemeAndLoadsNoClientKey)
{
    struct Case
    {
        char const* scheme;
        std::string password;
        bool authorization;
    };
    // The second case sends an http address to the TLS server and must still succeed. The third
    // has an empty password, for which no Authorization header may be sent although a user name is
    // set.
    for (Case const& c :
         {Case{"https", basicPassword, true}, Case{"http", basicPassword, true}, Case{"https", "", false}}) {
        SCOPED_TRACE(std::string(c.scheme) + (c.authorization ? " with" : " without") + " a password");
        // The cases share one server, and onlyRequest below is meant to see just the request of
        // the current case.
        servers->https.clear();
        // The server speaks only TLS: an answer proves the connection was TLS.
        EXPECT_EQ(sign(url(c.scheme, servers->https, "/csr"),
                       basicAuth(servers->certificates.caFile(), c.password), "pem")
                      .status,
                  201);
        CapturedRequest const seen = servers->https.onlyRequest();
        EXPECT_EQ(seen.hasAuthorization, c.authorization);
        if (c.authorization) {
            EXPECT_EQ(seen.authorization, basicAuthorization("device-user", basicPassword));
        }
        // No client certificate may be presented with BasicAuth.
        EXPECT_TRUE(seen.clientCertificateSubject.empty());
        EXPECT_EQ(onlyMember(seen.body, "CSR"), "pem");
    }
}

TEST_F(RequestHandlersTest, ServerOfAnotherAuthorityFailsBeforeAnyHttpByteForBothClasses)
{
    // Used as the authority file in place of the real one, so the servers' own certificates cannot
    // be verified against it.
    std::string const strangeCa = servers->certificates.strangerCertificate();
    for (SecurityContextOptions const& context :
         {basicAuth(strangeCa, basicPassword), clientCertificate(strangeCa)}) {
        SCOPED_TRACE(context.securityClass);
        // Each class goes to the server that suits it, so the unknown authority is the only reason
        // left for the failure.
        CapturingHttpServer& server = context.securityClass == "BasicAuth" ? servers->https : servers->mutual;
        try {
            sign(url("https", server, "/csr"), context, "pem");
            ADD_FAILURE() << "an unknown server was trusted";
        } catch (Poco::Exception const& e) {
            EXPECT_EQ(e.displayText().find(basicPassword), std::string::npos) << e.displayText();
            EXPECT_EQ(e.displayText().find(keyPhrase), std::string::npos) << e.displayText();
        }
        // Verification belongs to the handshake, so the request with its credentials must not have
        // reached the server.
        EXPECT_TRUE(server.requests().empty());
    }
}

TEST_F(RequestHandlersTest, WithoutAContextHttpStaysPlainAndHttpsIsVerifiedAgainstTheDefaultStore)
{
    SecurityContextOptions none;
    // The class the parser assigns when a signing section has no security context. Here the scheme
    // alone decides whether TLS is used.
    none.securityClass = "NoAuth";
    EXPECT_EQ(sign(url("http", servers->plain, "/csr"), none, "pem").status, 201);
    EXPECT_EQ(onlyMember(servers->plain.onlyRequest().body, "CSR"), "pem");
    {
        // The block limits the changed default store to this one exchange; the destructor restores
        // the variable at its end.
        DefaultStore const store(servers->certificates.caFile());
        EXPECT_EQ(sign(url("https", servers->https, "/csr"), none, "pem").status, 201);
        EXPECT_EQ(servers->https.onlyRequest().target, url("https", servers->https, "/csr"));
    }
    // Removes the successful request, as otherwise the check for an empty list below would find
    // it.
    servers->https.clear();
    {
        // Same address and context as before with only the default store changed, which shows that
        // the store is really consulted.
        DefaultStore const store(servers->certificates.strangerCertificate());
        EXPECT_THROW(sign(url("https", servers->https, "/csr"), none, "pem"), Poco::Exception);
        EXPECT_TRUE(servers->https.requests().empty());
    }
}

class RegistrationTest : public RequestHandlersTest
{
protected:
    // Builds a ready registration handler for the mutual TLS server. Authority, certificate, key
    // and phrase are arguments so that a test can make any one of them wrong; the endpoint is host
    // and port without a scheme.
    static DeviceRegistrationHandler handler(std::string const& ca, std::string const& certificate,
                                             std::string const& key, std::string const& phrase)
    {
        AzureCloudOptions options;
        options.globalDeviceEndPoint = "127.0.0.1:" + std::to_string(servers->mutual.port());
        options.idScope = "0ne000ABC";
        options.apiVersion = "2017-11-15";
        options.securityContext.securityClass = "ClientSideCertificate";
        options.securityContext.certificationAuthorityPath = ca;
        options.securityContext.certificatePath = certificate;
        options.securityContext.privateKeyPath = key;
        options.securityContext.privateKeyPassword = phrase;
        DeviceRegistrationHandler registration;
        registration.init(options, registrationId);
        return registration;
    }

    static std::string const registrationId;
};

std::string const RegistrationTest::registrationId = "6f1c2a34-9b7e-4d11-8a3f-2c5e7b9d0a41";

TEST_F(RegistrationTest, LookupAndRegistrationSendTheSameBodyToTheirTargets)
{
    // Replaces the default answer from SetUp, so status and body can be recognized as coming from
    // this test.
    servers->mutual.answer(202, "{\"operationId\":\"4.abc\",\"status\":\"assigning\"}");
    DeviceRegistrationHandler const registration = handler(
        servers->certificates.caFile(), servers->certificates.clientCertificate(), encryptedKey(), keyPhrase);
    EXPECT_EQ(registration.frameRegistrationId(), "{\"registrationId\":\"" + registrationId + "\"}");

    // Lookup goes first and registration second; the checks below rely on this order when they
    // index the captured requests.
    HTTPResponse const lookup = registration.registrationStatus();
    HTTPResponse const registered = registration.registerDevice();
    EXPECT_EQ(lookup.status, 202);
    EXPECT_EQ(registered.body, "{\"operationId\":\"4.abc\",\"status\":\"assigning\"}");

    std::vector<CapturedRequest> const seen = servers->mutual.requests();
    // Fatal, because the lines after it read elements 0 and 1.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "POST");
    // The lookup is a POST to the registration itself. Registering is a PUT with "/register/"
    // added, including the slash before the query.
    EXPECT_EQ(seen[0].target, "/0ne000ABC/registrations/" + registrationId + "?api-version=2017-11-15");
    EXPECT_EQ(seen[1].method, "PUT");
    EXPECT_EQ(seen[1].target,
              "/0ne000ABC/registrations/" + registrationId + "/register/?api-version=2017-11-15");
    for (CapturedRequest const& request : seen) {
        // Both requests carry the same body, the one frameRegistrationId returns.
        EXPECT_EQ(request.body, registration.frameRegistrationId());
        EXPECT_EQ(request.contentType, "application/json");
        EXPECT_FALSE(request.hasAuthorization);
        EXPECT_NE(request.clientCertificateSubject.find("CN=client"), std::string::npos);
    }
}

TEST_F(RegistrationTest, EmptyAnswersComeBackWhole)
{
    servers->mutual.answer(204, "");
    // Uses the unencrypted key with an empty phrase, so this test also covers a client key without
    // protection.
    HTTPResponse const response =
        handler(servers->certificates.caFile(), servers->certificates.clientCertificate(),
                servers->certificates.clientKey(), "")
            .registrationStatus();
    EXPECT_EQ(response.status, 204);
    EXPECT_EQ(response.body, "");
}

TEST_F(RegistrationTest, StrangeServerOrStrangeDeviceFailsBeforeAnyHttpByte)
{
    // The device's credentials are right but the authority is not, so the client must reject the
    // server.
    EXPECT_THROW(handler(servers->certificates.strangerCertificate(),
                         servers->certificates.clientCertificate(), servers->certificates.clientKey(), "")
                     .registerDevice(),
                 Poco::Exception);
    // The reverse: the authority is right, but the device presents a certificate and key the
    // server does not accept.
    EXPECT_THROW(handler(servers->certificates.caFile(), servers->certificates.strangerCertificate(),
                         servers->certificates.strangerKey(), "")
                     .registerDevice(),
                 Poco::Exception);
    // Checked once after both attempts, since neither may have left a request behind.
    EXPECT_TRUE(servers->mutual.requests().empty());
}

} // namespace
