/*
 * Maps strategy text to a number and back without failing on unknown input: "DropAll" reads as 0
 * and 7 is named "Blocking", so either ends as Blocking.
 */
#include "ConfigReads.h"

#include <Poco/String.h>

namespace arvolt {
namespace brokerconfig {

int overflowStrategyFrom(std::string const& text)
{
    std::string const lower = Poco::toLower(text);
    if (lower == "ignorenew") {
        return 1;
    }
    if (lower == "removeoldest") {
        return 2;
    }
    return 0;
}

char const* overflowStrategyName(int strategy)
{
    switch (strategy) {
    case 1:
        return "IgnoreNew";
    case 2:
        return "RemoveOldest";
    default:
        return "Blocking";
    }
}

} // namespace brokerconfig
} // namespace arvolt
