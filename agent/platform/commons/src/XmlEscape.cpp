#include <arvolt/utils/XmlEscape.h>

#include <Poco/NumberParser.h>
#include <Poco/UTF8Encoding.h>

namespace arvolt {
namespace utils {

namespace {

// The characters an entity body stands for; false when it is not one we know.
bool decodeEntity(std::string const& body, std::string& out)
{
    if (body == "lt") {
        out = "<";
    } else if (body == "gt") {
        out = ">";
    } else if (body == "amp") {
        out = "&";
    } else if (body == "quot") {
        out = "\"";
    } else if (body == "apos") {
        out = "'";
    } else if (body.size() > 1 && body[0] == '#') {
        unsigned code = 0;
        bool const hex = body[1] == 'x' || body[1] == 'X';
        std::string const digits = body.substr(hex ? 2 : 1);
        if (digits.empty() ||
            digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos) {
            return false;
        }
        if (!(hex ? Poco::NumberParser::tryParseHex(digits, code)
                  : Poco::NumberParser::tryParseUnsigned(digits, code)) ||
            code > 0x10FFFF) {
            return false;
        }
        unsigned char bytes[4];
        Poco::UTF8Encoding utf8;
        int const length = utf8.convert(static_cast<int>(code), bytes, sizeof bytes);
        if (length <= 0) {
            return false;
        }
        out.assign(reinterpret_cast<char const*>(bytes), static_cast<std::size_t>(length));
    } else {
        return false;
    }
    return true;
}

} // namespace

void replaceXmlEscapeCharsInPlace(std::string& text)
{
    std::string result;
    result.reserve(text.size());
    std::size_t position = 0;
    while (position < text.size()) {
        std::size_t const amp = text.find('&', position);
        if (amp == std::string::npos) {
            break;
        }
        result.append(text, position, amp - position);
        std::size_t const semicolon = text.find(';', amp + 1);
        std::string decoded;
        if (semicolon != std::string::npos &&
            decodeEntity(text.substr(amp + 1, semicolon - amp - 1), decoded)) {
            result += decoded;
            position = semicolon + 1;
        } else {
            result += '&';
            position = amp + 1;
        }
    }
    result.append(text, position, std::string::npos);
    text.swap(result);
}

} // namespace utils
} // namespace arvolt
