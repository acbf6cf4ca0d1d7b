/*
 * Provides helpers for narrow strings and fixed character buffers: bounded appending and copying,
 * formatting, trimming, splitting, escaping and comparison without regard to case. Most are
 * independent functions that keep no state between calls. The splitting and number formatting
 * overloads for narrow and wide text share one template each. Buffer functions differ in how they
 * treat a text that is too long: one panics, one cuts it silently and one cuts it and returns an
 * error code.
 */
#include "Bss/Bss_Uti/BSS_UTI_StringTools.h"

#include "Bss/Bss_Err/BSS_ERR_ResultCodes.h"
#include "Bss/Bss_Err/BSS_ERR_SourcePath.h"
#include "Bss/Bss_Err/BSS_ERR_Sys.h"

#include <boost/numeric/conversion/cast.hpp>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <sstream>

namespace BSS::UTI {

void BSS_UTI_appendString(char* dst, unsigned int size, const char* text)
{
    // The strict comparison leaves a place for the terminator: with size 8, four characters in dst
    // can take three more but not four. dst must already be terminated.
    if (std::strlen(dst) + std::strlen(text) < size) {
        std::strcat(dst, text);
        return;
    }
    SYS_Panic("String buffer overflow", BSS_PANIC_TYPE, 0, 0, BSS_SOURCE_FILE, 62);
}

void BSS_UTI_toUpper(std::string& text)
{
    for (char& c : text) {
        // The cast is needed because std::toupper is undefined for negative values other than EOF,
        // which a signed char can hold.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    // Compares at most prefix.size() characters, so an empty prefix matches any text and a shorter
    // text fails at its terminator.
    return std::strncmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

bool endsWith(const std::string& text, const std::string& suffix)
{
    // The size test comes first because the subtraction would wrap around for a suffix longer than
    // the text.
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool isNullOrEmpty(const char* text)
{
    return text == nullptr || *text == '\0';
}

void replaceAll(std::string& text, const std::string& from, const std::string& to)
{
    if (from.empty()) {
        return;
    }
    std::string::size_type pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        // Continues behind the inserted text, so replacing "a" with "aa" does not match its own
        // output and the loop ends.
        pos += to.size();
    }
}

// A negative size makes boost::numeric_cast throw instead of becoming a huge size_t. The result is
// the length the full text needs, so a value of size or more means it was cut.
int vsnprintf(char* buffer, int size, const char* format, va_list args)
{
    return std::vsnprintf(buffer, boost::numeric_cast<std::size_t>(size), format, args);
}

int snprintf(char* buffer, int size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = BSS::UTI::vsnprintf(buffer, size, format, args);
    va_end(args);
    return n;
}

void copyStringToBufferAndTerminateWithNull(char* dst, int size, const std::string& text)
{
    const std::size_t room = boost::numeric_cast<std::size_t>(size);
    if (room == 0) {
        return;
    }
    // strncpy fills the rest of the buffer with zeros but adds no terminator when the text takes
    // all the room, so the last byte is set separately.
    std::strncpy(dst, text.c_str(), room);
    dst[room - 1] = '\0';
}

int CopyStringToBuffer(const std::string& text, char* dst, unsigned int size)
{
    if (dst == nullptr || size == 0) {
        return RC_INVALID_PARAM;
    }
    // One byte is kept for the terminator: "abcd" into size 4 stores "abc" and returns
    // RC_BUFFER_TOO_SMALL, while "abc" fits and returns RC_OK.
    const std::size_t copied = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(dst, text.data(), copied);
    dst[copied] = '\0';
    return text.size() >= size ? RC_BUFFER_TOO_SMALL : RC_OK;
}

// Appends to out without clearing it. Newline and carriage return become two-character escapes and
// other unprintable bytes a backslash with two hex digits, so byte 7 gives "\07".
void escapeNonAscii(std::string& out, const unsigned char* data, unsigned int length)
{
    char hex[8];
    for (unsigned int i = 0; i < length; ++i) {
        const unsigned char c = data[i];
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (std::isprint(c)) {
            out += static_cast<char>(c);
        } else {
            std::snprintf(hex, sizeof hex, "\\%02x", c);
            out += hex;
        }
    }
}

// The sign gives the order. The first differing pair decides after upper-casing: "a" against "B"
// is 65 - 66 = -1. If one text is the beginning of the other, the longer is greater, and its first
// extra character supplies the value.
int compareStringsIgnoringCase(const std::string& a, const std::string& b)
{
    const std::size_t common = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < common; ++i) {
        const int ca = std::toupper(static_cast<unsigned char>(a[i]));
        const int cb = std::toupper(static_cast<unsigned char>(b[i]));
        if (ca != cb) {
            return ca - cb;
        }
    }
    if (a.size() > b.size()) {
        return static_cast<unsigned char>(a[common]);
    }
    if (b.size() > a.size()) {
        return -static_cast<int>(static_cast<unsigned char>(b[common]));
    }
    return 0;
}

bool isLexicographycallySmallerIgnoringCase(const std::string& a, const std::string& b)
{
    return compareStringsIgnoringCase(a, b) < 0;
}

// set is a list of single characters, and a text made up only of them gives an empty string.
std::string LTrim(const std::string& text, const std::string& set)
{
    const std::string::size_type first = text.find_first_not_of(set);
    return first == std::string::npos ? std::string() : text.substr(first);
}

std::string RTrim(const std::string& text, const std::string& set)
{
    const std::string::size_type last = text.find_last_not_of(set);
    return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}

std::string Trim(const std::string& text, const std::string& set)
{
    return RTrim(LTrim(text, set), set);
}

namespace {

// Appends to out and keeps empty pieces between delimiters but not one at the end: "a,,b," split
// at "," gives "a", "" and "b". An empty delimiter gives the whole text as one piece, or nothing
// if it is empty.
template <typename StringT>
void splitInto(std::vector<StringT>& out, const StringT& text, const StringT& delim)
{
    if (delim.empty()) {
        if (!text.empty()) {
            out.push_back(text);
        }
        return;
    }
    typename StringT::size_type start = 0;
    typename StringT::size_type found;
    while ((found = text.find(delim, start)) != StringT::npos) {
        out.push_back(text.substr(start, found - start));
        start = found + delim.size();
    }
    if (start < text.size()) {
        out.push_back(text.substr(start));
    }
}

// width is a minimum and the fill goes on the left: 3.14159 with precision 2, width 6 and fill '0'
// gives "003.14". Longer results are not cut. The stream takes the global C++ locale, which sets
// the decimal separator.
template <typename CharT> std::basic_string<CharT> fixed(double value, int precision, int width, CharT fill)
{
    std::basic_ostringstream<CharT> stream;
    stream << std::fixed << std::setprecision(precision) << std::setw(width) << std::setfill(fill) << value;
    return stream.str();
}

} // namespace

void BSS_UTI_splitString(std::vector<std::string>& out, const std::string& text, const std::string& delim)
{
    splitInto(out, text, delim);
}

void BSS_UTI_splitString(std::vector<std::wstring>& out, const std::wstring& text, const std::wstring& delim)
{
    splitInto(out, text, delim);
}

std::string toString(double value, int precision, int width, char fill)
{
    return fixed(value, precision, width, fill);
}

std::wstring toWString(double value, int precision, int width, wchar_t fill)
{
    return fixed(value, precision, width, fill);
}

std::string toString(int value)
{
    return std::to_string(value);
}

std::wstring toWString(int value)
{
    return std::to_wstring(value);
}

} // namespace BSS::UTI
