/*
 * Turns the configured log type text into a LogType bit set: the text is matched against the
 * pattern, split at '|', and the bits of its parts are combined.
 */
#include <arvolt/core/LogType.h>

#include <Poco/Logger.h>
#include <Poco/StringTokenizer.h>

namespace arvolt {

// Null is possible only as the first part: "Null|File" matches, "File|Null" does not. Repeats such
// as "File|File" match too and are harmless, since OR sets the same bit again.
char const* const logTypePattern = "^(Console|File|Remote|Null)(\\|(Console|File|Remote)){0,2}$";

namespace core {
namespace serialization {

template <>
LogType Serializer<NodeRef>::DeserializePrivate<LogType>(NodeRef node, SerializationResult& result) const
{
    std::string const text =
        Deserialize<std::string>(node, Matches(logTypePattern), Throw(true, Poco::Logger::root()));
    unsigned bits = 0;
    for (auto const& part : Poco::StringTokenizer(text, "|")) {
        if (part == "Null") {
            // Assigned, not OR-ed, and the loop ends: "Null|File" gives Null alone.
            bits = static_cast<unsigned>(LogType::Null);
            break;
        }
        if (part == "Console") {
            bits |= static_cast<unsigned>(LogType::Console);
        } else if (part == "File") {
            bits |= static_cast<unsigned>(LogType::File);
        } else if (part == "Remote") {
            bits |= static_cast<unsigned>(LogType::Remote);
        }
    }
    result.status = SerializationResult::Success;
    return static_cast<LogType>(bits);
}

} // namespace serialization
} // namespace core
} // namespace arvolt
