#include "StatisticsBase.h"

namespace arvolt {
namespace mqtt2 {

StatisticsBase::StatisticsBase(unsigned int tolerance) : tolerance_(tolerance), failures_(0) {}

unsigned int StatisticsBase::failures() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return failures_;
}

void StatisticsBase::reportPublishSuccess(std::string const&)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (failures_ > 0) {
        --failures_;
    }
}

void StatisticsBase::reportPublishFailure(std::string const&)
{
    bool reached = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++failures_;
        reached = failures_ >= tolerance_;
    }
    // The delegate may rebuild the connection; the count is not held meanwhile.
    if (reached) {
        toleranceReached.notify(this);
        std::lock_guard<std::mutex> lock(mutex_);
        failures_ = 0;
    }
}

} // namespace mqtt2
} // namespace arvolt
