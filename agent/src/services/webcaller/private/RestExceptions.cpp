/*
 * Builds the texts that a failed request reports, such as "404: Not Found" for a status.
 */
#include "RestExceptions.h"

#include <Poco/Format.h>

namespace arvolt {

// Poco's format checks argument types, so the enum is cast to match %u.
HttpErrorException::HttpErrorException(Poco::Net::HTTPResponse::HTTPStatus status, std::string const& reason)
    : std::runtime_error(Poco::format("%u: %s", static_cast<unsigned>(status), reason))
{
}

BodyMalformedException::BodyMalformedException(std::string const& entry)
    : std::runtime_error(Poco::format("Property \"%s\" missing", entry))
{
}

} // namespace arvolt
