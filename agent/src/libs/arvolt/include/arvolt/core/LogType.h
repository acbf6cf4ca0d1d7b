#pragma once

#include <arvolt/serialization/Serializer.h>

#include <string>
#include <utility>
#include <vector>

namespace arvolt {

// Where the agent's log lines go, as a bit set. Null excludes every other destination.
enum class LogType : unsigned {
    Null = 1,
    File = 2,
    Console = 4,
    Remote = 8,
};

constexpr LogType operator|(LogType a, LogType b)
{
    return static_cast<LogType>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

// True when every bit of `bits` is set in `set`.
constexpr bool contains(LogType set, LogType bits)
{
    return (static_cast<unsigned>(set) & static_cast<unsigned>(bits)) == static_cast<unsigned>(bits);
}

// Settings of the log file channel as (name, value) pairs: "path", "rotation", "secondaryPath", "flush".
using LogProperties = std::vector<std::pair<std::string, std::string>>;

// One to three of Console, File, Remote, Null joined by "|"; Null may only come first.
extern char const* const logTypePattern;

namespace core {
namespace serialization {

// A text that does not match the pattern is logged at warning on the root logger and thrown.
template <> LogType Serializer<NodeRef>::DeserializePrivate<LogType>(NodeRef, SerializationResult&) const;

} // namespace serialization
} // namespace core
} // namespace arvolt
