#pragma once

#include <Poco/Net/HTTPResponse.h>

#include <string>

namespace arvolt {
inline namespace ARVOLT_HTTP_CLIENT_COPY {

// The status and the whole body of an answer; no status is judged.
struct HTTPResponse
{
    Poco::Net::HTTPResponse::HTTPStatus status = Poco::Net::HTTPResponse::HTTP_OK;
    std::string body;
};

} // namespace ARVOLT_HTTP_CLIENT_COPY
} // namespace arvolt
