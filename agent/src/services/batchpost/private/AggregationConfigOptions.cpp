/*
 * Starts the options without a timer, and counts the timer as configured when either of its two
 * values is nonzero.
 */
#include "AggregationConfigOptions.h"

namespace arvolt {

AggregationConfigOptions::AggregationConfigOptions()
    : packageTriggerInfo_(0, 0), triggerSize_(0), sendServiceInfo_(false)
{
}

bool AggregationConfigOptions::packageTriggerExists() const
{
    return packageTriggerInfo_.interval() != 0 || packageTriggerInfo_.initialDelay() != 0;
}

} // namespace arvolt
