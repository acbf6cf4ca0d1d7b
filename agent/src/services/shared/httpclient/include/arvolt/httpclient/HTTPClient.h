#pragma once

#include <arvolt/httpclient/HTTPRequest.h>
#include <arvolt/httpclient/HTTPResponse.h>

#include <Poco/AutoPtr.h>
#include <Poco/Net/Context.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Poco {
namespace Net {
class HTTPClientSession;
class HTTPRequest;
} // namespace Net
} // namespace Poco

namespace arvolt {
inline namespace ARVOLT_HTTP_CLIENT_COPY {

class ConnectionProbe;

// One request at a time over one owned session: HTTPS when a context is given, plain HTTP otherwise.
// Connects on the first request; every failure reaches the caller as the exception of its layer. A
// request that fails on a kept connection before any byte of its answer came, other than by a
// time-out, is sent once more on a fresh connection.
class HTTPClient
{
public:
    HTTPClient(std::string const& host, int port, Poco::AutoPtr<Poco::Net::Context> context);
    ~HTTPClient();
    HTTPClient(HTTPClient const&) = delete;
    HTTPClient& operator=(HTTPClient const&) = delete;

    using Headers = std::vector<std::pair<std::string, std::string>>;

    // Further headers are sent after the others, in their order.
    HTTPResponse sendRequest(HTTPRequest const& request, std::string const& method,
                             Headers const& headers = Headers());
    HTTPResponse post(HTTPRequest const& request);
    // Keeps the connection open between requests (off by default: one connection per request); set
    // it before the first request.
    void setKeepAlive(bool keepAlive);
    HTTPResponse put(HTTPRequest const& request);
    // The answer to the request just sent.
    HTTPResponse receiveResponse();

private:
    // Sends the request and waits for the first byte of its answer: true when it came. False, with
    // the failure dropped, only when `mayRepeat` and the request went over a kept connection.
    bool exchange(Poco::Net::HTTPRequest& head, std::string const& body, bool mayRepeat);

    std::unique_ptr<Poco::Net::HTTPClientSession> session_;
    // The session's own probe.
    ConnectionProbe* probe_ = nullptr;
};

} // namespace ARVOLT_HTTP_CLIENT_COPY
} // namespace arvolt
