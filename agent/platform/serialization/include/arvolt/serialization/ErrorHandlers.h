#pragma once

#include <arvolt/serialization/SerializationResult.h>

#include <string>

namespace Poco {
class Logger;
}

namespace arvolt {
namespace core {
namespace serialization {

// An error handler is any type with `template <class T> void Handle(RuleResult const&, T* value) const`.

// Logs the broken rule at warning (when enabled and admitted) and throws SerializationException.
struct ThrowErrorHandler
{
    bool logEnabled;
    Poco::Logger& logger;

    template <class T> [[noreturn]] void Handle(RuleResult const& result, T*) const { fail(result); }

    // "Value at position '<position>' broke rule '<rule>'." and " Reason: <reason>" when there is one.
    static std::string message(RuleResult const& result);

private:
    [[noreturn]] void fail(RuleResult const& result) const;
};

ThrowErrorHandler Throw(bool logEnabled, Poco::Logger& logger);

// Leaves the value as the read left it.
struct StandardErrorHandler
{
    template <class T> void Handle(RuleResult const&, T*) const {}
};

StandardErrorHandler Ignore();

// Puts a fixed default in place of the value.
template <class V> struct StandardValueErrorHandler
{
    explicit StandardValueErrorHandler(V defaultValue) : value(defaultValue) {}

    template <class T> void Handle(RuleResult const&, T* target) const { *target = value; }

    V value;
};

} // namespace serialization
} // namespace core
} // namespace arvolt
