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
}
} // namespace Poco

namespace arvolt {
inline namespace ARVOLT_HTTP_CLIENT_COPY {

// One request at a time over one owned session: HTTPS when a context is given, plain HTTP otherwise.
// Connects on the first request; every failure reaches the caller as the exception of its layer.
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
    std::unique_ptr<Poco::Net::HTTPClientSession> session_;
};

} // namespace ARVOLT_HTTP_CLIENT_COPY
} // namespace arvolt
