#pragma once

#include <string>

namespace arvolt {

// One configured stream of the package cache: its full path and the subscription expression.
struct AggregationResource
{
    std::string element;
    std::string rule;
};

} // namespace arvolt
