/*
 * Keeps a balance of failed against successful publishes and fires the tolerance event outside the
 * lock, so a delegate may call back into this object.
 */
#include "PublishStatistics.h"

namespace arvolt {

PublishStatistics::PublishStatistics(unsigned tolerance) : tolerance_(tolerance), failures_(0) {}

unsigned PublishStatistics::failures() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return failures_;
}

void PublishStatistics::reportPublishSuccess(std::string const&)
{
    if (failures_.load(std::memory_order_relaxed) == 0) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (failures_ > 0) {
        --failures_;
    }
}

void PublishStatistics::reportPublishFailure(std::string const&)
{
    bool reached = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++failures_;
        reached = failures_ >= tolerance_;
        // With a tolerance of 3, fail, fail, success, fail, fail counts 1, 2, 1, 2, 3 and fires.
        if (reached) {
            failures_ = 0;
        }
    }
    // The delegate may rebuild the connection; the count is not held meanwhile.
    if (reached) {
        toleranceReached.notify(this);
    }
}

} // namespace arvolt
