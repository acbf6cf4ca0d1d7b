#pragma once

#include <cstddef>
#include <map>
#include <string>

namespace tgx {

// The log record: one line of JSON of eight string members in fixed order, at most 1299 characters.
class LogRecord
{
public:
    static constexpr std::size_t BUFFER_SIZE = 1300;

    struct Fields
    {
        double wallClock;
        double uptime;
        int pid;
        const char* threadName;
        const char* category;
        const char* source;
        const char* function;
    };

    // Appends the message as the "M" value: quotation mark, backslash and solidus preceded by a
    // backslash, the five named control characters as their escapes, every other byte that is not
    // printable (each byte of a multi-byte character too) as '#'.
    static void escape(const char* message, std::size_t length, std::string& escaped);

    // Writes the record into buffer (BUFFER_SIZE bytes) and answers its length. A record that does not fit
    // is cut inside "M", never between a backslash and the character it escapes, and still ends with
    // the closing quotation mark and brace.
    static std::size_t format(char* buffer, Fields const& fields, std::string const& escapedMessage);
};

// Decodes one record: every member of the top-level value into entry under its key. False when the text
// is not JSON.
bool json2Entry(std::map<std::string, std::string>& entry, const char* text);

} // namespace tgx
