#pragma once

#include <cstdint>
#include <string>

namespace arvolt {
namespace core {
namespace serialization {

// Outcome of one typed read or write, before its rule is checked.
struct SerializationResult
{
    enum : std::int32_t {
        Invalid = 0,  // a conversion reported failure without throwing
        NotFound = 1, // the node is missing
        Success = 2,
        Failed = 3, // the conversion threw; its text is the reason
    };

    std::int32_t status;
};

// What an error handler learns about a broken rule.
struct RuleResult
{
    std::string reason;
    std::string rule;
    std::string position;
    bool satisfied;
};

} // namespace serialization
} // namespace core
} // namespace arvolt
