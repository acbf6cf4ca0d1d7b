/*
 * Computes a wait that grows by half of itself, or by a fixed step if that is larger, up to a
 * maximum.
 */
#include <arvolt/service/DelayCalculator.h>

#include <algorithm>
#include <atomic>

namespace arvolt {

namespace {

std::atomic<unsigned> timeDivisor{1};

} // namespace

DelayCalculator::DelayCalculator(unsigned initial, unsigned maximum, unsigned step)
    : initial_(initial), maximum_(std::max(initial, maximum)), step_(step), value_(initial)
{
}

unsigned DelayCalculator::value() const
{
    return value_ / std::max(1u, timeDivisor.load());
}

void DelayCalculator::calculate()
{
    unsigned const growth = std::max(step_, value_ / 2);
    // value_ never exceeds maximum_, so the subtraction cannot wrap; with maximum 60 and step 5,
    // 49 would grow by 24, more than the 11 left, and becomes 60.
    value_ = growth > maximum_ - value_ ? maximum_ : value_ + growth;
}

void DelayCalculator::reset()
{
    value_ = initial_;
}

void DelayCalculator::setTimeScaleForTesting(unsigned divisor)
{
    timeDivisor = divisor;
}

} // namespace arvolt
