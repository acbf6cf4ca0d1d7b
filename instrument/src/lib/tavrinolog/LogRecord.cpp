/*
 * Builds a log record as one JSON line in a fixed buffer and reads such a line back into a map.
 * The message passes through escape first and then into format, which relies on the form escape
 * gives it when it has to shorten the text. json2Entry does the reverse with cJSON, which also
 * resolves the escapes.
 */
#include "tavrinolog/LogRecord.h"

#include <cjson/cJSON.h>

#include <cstdio>
#include <cstring>

namespace tgx {

void LogRecord::escape(const char* message, std::size_t length, std::string& escaped)
{
    // No byte grows to more than two characters, so twice the length is enough and the loop does
    // not reallocate.
    escaped.reserve(escaped.size() + 2 * length + 1);
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(message[i]);
        switch (c) {
        case '"':
            escaped += "\\\"";
            break;
        case '\\':
            escaped += "\\\\";
            break;
        case '/':
            escaped += "\\/";
            break;
        case '\b':
            escaped += "\\b";
            break;
        case '\t':
            escaped += "\\t";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\f':
            escaped += "\\f";
            break;
        case '\r':
            escaped += "\\r";
            break;
        default:
            // The length decides the end, so a zero byte inside the message becomes '#' too. The
            // two UTF-8 bytes of an accented letter give "##".
            escaped += (c < 0x20 || c >= 0x7F) ? '#' : static_cast<char>(c);
            break;
        }
    }
}

// The message must come from escape, since the cut below takes each backslash as the start of a
// two-character pair. The other texts are copied in unchanged.
std::size_t LogRecord::format(char* buffer, Fields const& fields, std::string const& escapedMessage)
{
    static constexpr char kSuffix[] = "\"}";
    static constexpr std::size_t kSuffixLength = sizeof kSuffix - 1;
    static constexpr std::size_t kMaxLength = BUFFER_SIZE - 1;

    const int written = std::snprintf(buffer, BUFFER_SIZE,
                                      "{\"TSE\":\"%.6f\", \"T\":\"%.4f\", \"P\":\"%d\", \"THR\":\"%s\", "
                                      "\"C\":\"%s\", \"S\":\"%s\", \"F\":\"%s\", \"M\":\"",
                                      fields.wallClock, fields.uptime, fields.pid, fields.threadName,
                                      fields.category, fields.source, fields.function);
    if (written < 0) {
        buffer[0] = '\0';
        return 0;
    }
    // snprintf answers the length the text would have needed, so this can exceed the buffer when
    // the fields were cut.
    const std::size_t prefix = static_cast<std::size_t>(written);
    if (prefix + kSuffixLength > kMaxLength) {
        // Not even an empty message fits behind these fields: the plain cut is all there is.
        return prefix < kMaxLength ? prefix : kMaxLength;
    }
    // With a prefix of 200 characters, 1299 - 200 - 2 leaves 1097 for the message.
    const std::size_t room = kMaxLength - prefix - kSuffixLength;
    std::size_t take = escapedMessage.size();
    if (take > room) {
        // Walk whole escapes so that the cut never separates a backslash from its character.
        take = 0;
        while (take < escapedMessage.size()) {
            const std::size_t step = escapedMessage[take] == '\\' ? 2 : 1;
            // With room for 1097, a backslash at index 1096 would need 1098, so the cut falls
            // before it and take stays 1096.
            if (take + step > room) {
                break;
            }
            take += step;
        }
    }
    std::memcpy(buffer + prefix, escapedMessage.data(), take);
    // One more than the suffix length copies the terminating zero as well.
    std::memcpy(buffer + prefix + take, kSuffix, kSuffixLength + 1);
    return prefix + take + kSuffixLength;
}

// Adds to entry without clearing it, and a key already there is overwritten.
bool json2Entry(std::map<std::string, std::string>& entry, const char* text)
{
    cJSON* root = cJSON_Parse(text);
    if (root == nullptr) {
        return false;
    }
    for (const cJSON* member = root->child; member != nullptr; member = member->next) {
        // Elements of an array have no key, so a top-level array yields no entries but still
        // counts as decoded.
        if (member->string == nullptr) {
            continue;
        }
        if (cJSON_IsString(member)) {
            entry[member->string] = member->valuestring;
        } else {
            // Records written here hold only strings; anything else keeps its JSON text.
            char* printed = cJSON_PrintUnformatted(member);
            // The map gets its own copy, so the printed text can be freed right after; a number 5
            // is stored as "5".
            entry[member->string] = printed != nullptr ? printed : "";
            cJSON_free(printed);
        }
    }
    cJSON_Delete(root);
    return true;
}

} // namespace tgx
