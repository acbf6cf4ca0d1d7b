#pragma once

#include <string>

namespace arvolt {
inline namespace ARVOLT_HTTP_CLIENT_COPY {

// One request as the client sends it.
struct HTTPRequest
{
    // The target on the request line: path and query, or an absolute URI.
    std::string uri;
    // Sent byte for byte; its length is the Content-Length.
    std::string body;
    std::string contentType;
    // Basic authentication, only when both are set. The password is a secret: never logged.
    std::string userName;
    std::string password;
};

} // namespace ARVOLT_HTTP_CLIENT_COPY
} // namespace arvolt
