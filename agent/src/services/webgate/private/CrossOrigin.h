#pragma once

#include <string>

namespace Poco {
namespace Net {
class HTTPServerRequest;
class HTTPServerResponse;
} // namespace Net
} // namespace Poco

namespace arvolt {

// The cross-origin headers of an answer: "Access-Control-Allow-Origin" is "*" with cross-domain
// access, else the address and port the request arrived on; an OPTIONS request also gets the
// allowed methods and headers. Headers of the same names are replaced.
void SetACAPIfNeeded(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response,
                     bool allowCrossDomainAccess, std::string& allowedMethods);

} // namespace arvolt
