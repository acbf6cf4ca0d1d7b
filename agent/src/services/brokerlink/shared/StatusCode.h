#pragma once

#include <Poco/Exception.h>

#include <exception>

namespace arvolt {

// The status code ("ErrNo") of a failure: a Poco exception's code as an 8-bit value, the fallback
// for any other exception.
inline signed char statusCodeOf(std::exception const& e, signed char fallback)
{
    if (auto const* poco = dynamic_cast<Poco::Exception const*>(&e)) {
        return static_cast<signed char>(poco->code());
    }
    return fallback;
}

} // namespace arvolt
