#include "StatisticsBase.h"

namespace arvolt {
namespace mqtt2 {

StatisticsBase::StatisticsBase(unsigned int tolerance) : tolerance_(tolerance), failures_(0) {}

unsigned int StatisticsBase::failures() const
{
    return failures_.load();
}

void StatisticsBase::reportPublishSuccess(std::string const&)
{
    unsigned int current = failures_.load();
    while (current > 0 && !failures_.compare_exchange_weak(current, current - 1)) {
    }
}

void StatisticsBase::reportPublishFailure(std::string const&)
{
    // The delegate may rebuild the connection; the count is not held meanwhile.
    if (failures_.fetch_add(1) + 1 >= tolerance_) {
        toleranceReached.notify(this);
        failures_ = 0;
    }
}

} // namespace mqtt2
} // namespace arvolt
