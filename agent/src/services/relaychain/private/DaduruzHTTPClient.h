#pragma once

#include <arvolt/httpclient/HTTPClient.h>

#include <Poco/AutoPtr.h>
#include <Poco/Net/Context.h>

#include <string>
#include <utility>
#include <vector>

namespace arvolt {

// One request of the relay sender.
struct HTTPRequestData
{
    std::string path;
    // The bytes, held in a text.
    std::string body;
    std::string contentType;
};

struct DaduruzHTTPResponse
{
    int status = 400;
    std::string body;
};

// The sender's one kept-alive session to the collector: HTTPS with a context, plain HTTP without.
// The port is taken as an unsigned 16-bit number.
class DaduruzHTTPClient
{
public:
    using Headers = std::vector<std::pair<std::string, std::string>>;

    DaduruzHTTPClient(std::string const& host, int port, Poco::AutoPtr<Poco::Net::Context> context);

    DaduruzHTTPResponse patch(HTTPRequestData& request, Headers& headers);
    // Content type, keep-alive and length set, then the headers in order; the session's
    // exceptions reach the caller.
    DaduruzHTTPResponse sendRequest(HTTPRequestData const& request, Headers& headers,
                                    std::string const& method);

private:
    HTTPClient client_;
};

} // namespace arvolt
