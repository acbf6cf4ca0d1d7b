/*
 * Converts IPv4 addresses between text and 32-bit values, and checks addresses, masks, ports and
 * e-mail addresses given as input. The first dotted number sits in the lowest byte of a value, and
 * the range check relies on that. Text is checked in two stages: it must first read as four
 * numbers, then the C library's inet_addr judges their ranges.
 */
#include "Bss/Bss_Net/BSS_NET_NetUtil.h"

#include "Bss/Bss_Dbg/BSS_DBG_DbgLogFile.h"
#include "Bss/Bss_Uti/BSS_UTI_UnicodeStringTools.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdio>

namespace BSS::NET {

namespace {

BSS::DBG::DbgLogFileC s_oLog("NetUtil");

bool readsAsFourNumbers(const char* text)
{
    int a, b, c, d;
    return std::sscanf(text, "%d.%d.%d.%d", &a, &b, &c, &d) == 4;
}

bool isSpecial(char c)
{
    // strchr also matches the terminating zero, so a zero counts as special; the callers stop at
    // the end of the text before asking.
    return std::strchr("()<>@,;:\\\"[]", c) != nullptr;
}

bool isPrintable(char c, char lowest)
{
    // As unsigned values, bytes above 0x7F compare as large numbers, not negative ones, and fail
    // the upper bound.
    const unsigned char u = static_cast<unsigned char>(c);
    return u >= static_cast<unsigned char>(lowest) && u <= 0x7E;
}

} // namespace

unsigned int inet_addr(const char* text)
{
    return ::inet_addr(text);
}

unsigned int inet_addr(const ::StringC& text)
{
    std::string narrow;
    BSS::UTI::BSS_UTI_StringCToStdString(text, narrow, true);
    return ::inet_addr(narrow.c_str());
}

unsigned int inet_addr(unsigned char a, unsigned char b, unsigned char c, unsigned char d)
{
    return static_cast<unsigned int>(a) | static_cast<unsigned int>(b) << 8 |
           static_cast<unsigned int>(c) << 16 | static_cast<unsigned int>(d) << 24;
}

std::string inet_ntoa_text(unsigned int address)
{
    in_addr in{};
    in.s_addr = address;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &in, text, sizeof(text));
    return text;
}

::StringC inet_ntoa_b(unsigned int address)
{
    return ::StringC(inet_ntoa_text(address).c_str());
}

std::wstring inet_ntow(unsigned int address)
{
    std::wstring out;
    BSS::UTI::BSS_UTI_StringCToStdWString(inet_ntoa_b(address), out);
    return out;
}

unsigned int inet_swap_bytes(unsigned int value)
{
    // 0x0A01A8C0 becomes 0xC0A8010A; a second call restores the value.
    return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

bool isValidIPAddr(unsigned int address, bool allowZero)
{
    const unsigned int first = address & 0xFFu;
    return first <= 223 && (allowZero || first >= 1);
}

bool isValidIPAddr(const char* text, bool allowZero)
{
    if (text == nullptr || *text == '\0' || !readsAsFourNumbers(text)) {
        return false;
    }
    const unsigned int address = ::inet_addr(text);
    return address != 0xFFFFFFFFu && isValidIPAddr(address, allowZero);
}

bool isValidNetMask(const char* text)
{
    return text != nullptr && *text != '\0' && readsAsFourNumbers(text) && ::inet_addr(text) != 0xFFFFFFFFu;
}

bool isValidPort(unsigned int port)
{
    return port >= 1 && port <= 65534;
}

bool isValidEmail(const char* text)
{
    if (text == nullptr || *text == '\0') {
        return false;
    }
    const char* p = text;
    std::size_t localLength = 0;
    char previous = '\0';
    bool foundAt = false;
    while (*p != '\0') {
        const char c = *p;
        // A quote may open only at the start or after a dot; elsewhere it falls through to
        // isSpecial and is refused.
        if (c == '"' && (localLength == 0 || previous == '.' || previous == '"')) {
            ++p;
            for (;;) {
                if (*p == '\0') {
                    return false; // ends inside the quotes
                }
                if (*p == '"') {
                    break;
                }
                // The character after a backslash is taken literally, so an escaped quote does not
                // end the quoted part.
                if (*p == '\\') {
                    ++p;
                    if (*p == '\0' || !isPrintable(*p, 0x20)) {
                        return false;
                    }
                } else if (!isPrintable(*p, 0x20)) {
                    return false;
                }
                ++p;
            }
            ++p; // past the closing quote
            // Counts just the two quotes, which is enough to make the part before the @ non-empty.
            localLength += 2;
            previous = '"';
            if (*p == '@') {
                foundAt = true;
                ++p;
                break;
            }
            if (*p != '.') {
                return false;
            }
            continue;
        }
        if (c == '@') {
            foundAt = true;
            ++p;
            break;
        }
        if (!isPrintable(c, 0x21) || isSpecial(c)) {
            return false;
        }
        previous = c;
        ++localLength;
        ++p;
    }
    if (!foundAt || localLength == 0 || previous == '.' || *p == '\0') {
        return false;
    }
    bool dot = false;
    char before = '\0';
    for (const char* d = p; *d != '\0'; ++d) {
        if (!isPrintable(*d, 0x21) || isSpecial(*d)) {
            return false;
        }
        if (*d == '.') {
            // An empty label, as in "a@.com" or "a@b..c".
            if (d == p || before == '.') {
                return false;
            }
            dot = true;
        }
        before = *d;
    }
    // The domain needs at least one dot, so "user@localhost" is refused.
    return dot;
}

} // namespace BSS::NET
