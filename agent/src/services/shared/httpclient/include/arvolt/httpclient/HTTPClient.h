#pragma once

#include <arvolt/httpclient/ExchangeCanceller.h>
#include <arvolt/httpclient/HTTPRequest.h>
#include <arvolt/httpclient/HTTPResponse.h>

#include <Poco/AutoPtr.h>
#include <Poco/Net/Context.h>
#include <Poco/Timespan.h>

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Poco {
namespace Net {
class HTTPRequest;
} // namespace Net
} // namespace Poco

namespace rest {
class WatchedClientSession;
} // namespace rest

namespace arvolt {
inline namespace ARVOLT_HTTP_CLIENT_COPY {

class ConnectionProbe;

// One request at a time over one owned session: HTTPS when a context is given, plain HTTP otherwise.
// Connects on the first request; every failure reaches the caller as the exception of its layer, and
// an exchange ended by the canceller as Poco::IOException "The exchange was cancelled". A request
// that fails on a kept connection before any byte of its answer came, other than by a time-out or a
// cancel, is sent once more on a fresh connection.
class HTTPClient
{
public:
    // The canceller, when given, outlives the client.
    HTTPClient(std::string const& host, int port, Poco::AutoPtr<Poco::Net::Context> context,
               ExchangeCanceller* canceller = nullptr);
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
    // Answers longer than this fail (Poco::Net::MessageException) with no body returned and the
    // connection closed; by default an answer is read whole.
    void setResponseLimit(std::size_t bytes);
    // The session's time-out for the connect, each read and the TLS handshake as a whole (60 s).
    void setTimeout(Poco::Timespan const& timeout);

private:
    // Sends the request and waits for the first byte of its answer: true when it came. False, with
    // the failure dropped, only when `mayRepeat` and the request went over a kept connection.
    bool exchange(Poco::Net::HTTPRequest& head, std::string const& body, bool mayRepeat);
    // Ends the watch of the connection; a failure of an exchange that was cancelled says so.
    [[noreturn]] void fail();
    bool cancelled() const;
    std::string readBody(std::istream& in, Poco::Net::HTTPResponse const& head);

    std::unique_ptr<rest::WatchedClientSession> session_;
    // The session's own probe.
    ConnectionProbe* probe_ = nullptr;
    ExchangeCanceller* canceller_;
    std::size_t responseLimit_ = 0;
};

} // namespace ARVOLT_HTTP_CLIENT_COPY
} // namespace arvolt
