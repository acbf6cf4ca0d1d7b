#pragma once

#include <Poco/Exception.h>

#include <exception>
#include <string>

namespace utilh {

// The text of a caught exception for logs and wrapping exceptions: POCO exceptions carry their
// name in displayText(), everything else only has what().
inline std::string getWhat(std::exception const& e) noexcept
{
    try {
        if (auto const* pocoException = dynamic_cast<Poco::Exception const*>(&e)) {
            return pocoException->displayText();
        }
        return e.what();
    } catch (...) {
        return {};
    }
}

} // namespace utilh
