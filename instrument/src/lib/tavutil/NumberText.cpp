/*
 * Checks the first character, lets strtoll or strtoull convert, then accepts the result only if
 * the text was used up and the value did not overflow.
 */
#include "tavutil/NumberText.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace tgx {

namespace {

// strtol's own leniency (leading blanks, a plus sign) is refused before it is asked.
bool startsWithDigit(const char* text)
{
    return text != nullptr && std::isdigit(static_cast<unsigned char>(text[0])) != 0;
}

} // namespace

std::optional<long long> NumberText::parseSigned(const char* text, int base)
{
    // Only one minus is stepped over for the check: "-5" passes, "--5" and "-" do not.
    if (!startsWithDigit(text != nullptr && text[0] == '-' ? text + 1 : text)) {
        return std::nullopt;
    }
    char* end = nullptr;
    // A successful strtoll leaves errno alone, so an old ERANGE would reject a good number.
    errno = 0;
    const long long value = std::strtoll(text, &end, base);
    if (errno == ERANGE || *end != '\0') {
        return std::nullopt;
    }
    return value;
}

std::optional<unsigned long long> NumberText::parseUnsigned(const char* text, int base)
{
    if (!startsWithDigit(text)) {
        return std::nullopt;
    }
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, base);
    if (errno == ERANGE || *end != '\0') {
        return std::nullopt;
    }
    return value;
}

} // namespace tgx
