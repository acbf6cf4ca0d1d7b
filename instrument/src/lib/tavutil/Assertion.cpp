/*
 * Builds the message strings of failed checks by plain concatenation; source must point to a
 * terminated string, since appending it reads up to the terminator.
 */
#include "tavutil/Assertion.h"

namespace tgx::assertion {

std::string text(const std::string& expression, const std::string& message, const char* source, int line)
{
    return "Failed assertion '" + expression + "' " + message + " @[" + source + ":" + std::to_string(line) +
           "]";
}

std::string shortText(const std::string& expression, const char* source, int line)
{
    return "Failed assertion: '" + expression + "' @[" + source + ":" + std::to_string(line) + "]";
}

} // namespace tgx::assertion
