#include <arvolt/utils/XmlEscape.h>

#include <cstdint>
#include <cstring>

namespace arvolt {
namespace utils {

namespace {

struct Named
{
    char const* entity; // without '&' and ';'
    char character;
};

Named const namedEntities[] = {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};

void appendUtf8(std::string& out, std::uint32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

int digitValue(char c, bool hex)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (hex && c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (hex && c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The character of a numeric reference body ("#65", "#x41"); false when it names none.
bool decodeNumeric(std::string const& body, std::string& out)
{
    bool const hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
    std::size_t const first = hex ? 2 : 1;
    if (body.size() <= first) {
        return false;
    }
    std::uint32_t code = 0;
    for (std::size_t i = first; i < body.size(); ++i) {
        int const digit = digitValue(body[i], hex);
        if (digit < 0) {
            return false;
        }
        code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
        if (code > 0x10FFFF) {
            return false;
        }
    }
    if (code == 0 || (code >= 0xD800 && code <= 0xDFFF)) {
        return false;
    }
    appendUtf8(out, code);
    return true;
}

bool decode(std::string const& body, std::string& out)
{
    if (!body.empty() && body[0] == '#') {
        return decodeNumeric(body, out);
    }
    for (auto const& named : namedEntities) {
        if (body == named.entity) {
            out += named.character;
            return true;
        }
    }
    return false;
}

} // namespace

void replaceXmlEscapeCharsInPlace(std::string& text)
{
    std::string::size_type position = text.find('&');
    if (position == std::string::npos) {
        return;
    }
    std::string out(text, 0, position);
    out.reserve(text.size());
    while (position < text.size()) {
        char const c = text[position];
        if (c != '&') {
            out += c;
            ++position;
            continue;
        }
        std::string::size_type const end = text.find_first_of("&;", position + 1);
        if (end == std::string::npos || text[end] != ';' ||
            !decode(text.substr(position + 1, end - position - 1), out)) {
            out += c;
            ++position;
            continue;
        }
        position = end + 1;
    }
    text.swap(out);
}

std::string escapeXml(std::string const& text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '\'':
            escaped += "&apos;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

} // namespace utils
} // namespace arvolt
