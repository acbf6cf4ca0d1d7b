#pragma once

#include <arvolt/testsupport/TestCertificates.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace arvolt {
namespace testsupport {

// One request as it reached the server.
struct CapturedRequest
{
    std::string method;
    std::string target; // as written on the request line
    std::string body;
    std::string contentType;
    bool hasContentLength = false;
    std::string contentLength;
    bool hasAuthorization = false;
    std::string authorization;
    // Subject of the client certificate that the server verified; empty without one.
    std::string clientCertificateSubject;
    // Every header as received, in order.
    std::vector<std::pair<std::string, std::string>> headers;
};

class CapturingHttpServerPrivate;

// An HTTP or HTTPS server on a free 127.0.0.1 port that keeps every request and answers each with
// one status and body.
class CapturingHttpServer
{
public:
    struct Options
    {
        // Empty: plain HTTP.
        std::string certificateFile;
        std::string keyFile;
        // Set: a client certificate is required and verified against this CA file.
        std::string clientCaFile;
    };

    explicit CapturingHttpServer(Options const& options = Options());
    ~CapturingHttpServer();
    CapturingHttpServer(CapturingHttpServer const&) = delete;
    CapturingHttpServer& operator=(CapturingHttpServer const&) = delete;

    struct Answer
    {
        int status;
        std::string body;
    };
    // Chooses the answer to each request, on the server's threads.
    using Responder = std::function<Answer(CapturedRequest const&)>;

    std::uint16_t port() const;
    // The answer to every following request (a responder set before is dropped).
    void answer(int status, std::string const& body);
    // A responder for every following request, in place of the fixed answer.
    void respond(Responder responder);
    // Stops listening (connections are refused) and listens again on the same port.
    void stop();
    void restart();
    std::vector<CapturedRequest> requests() const;
    // The one request received; throws when there were none or more.
    CapturedRequest onlyRequest() const;
    void clear();

private:
    std::unique_ptr<CapturingHttpServerPrivate> d;
};

// A plain, an HTTPS and a mutual TLS server (client certificates checked against the test CA), all with
// the server certificate of their own test CA.
struct TestHttpServers
{
    TestHttpServers();

    // Forgets what was received; every following request gets the status and body.
    void reset(int status, std::string const& body);

    TestCertificates certificates;
    CapturingHttpServer plain;
    CapturingHttpServer https;
    CapturingHttpServer mutual;
};

// The value of an Authorization header for HTTP Basic authentication.
std::string basicAuthorization(std::string const& user, std::string const& password);

} // namespace testsupport
} // namespace arvolt
