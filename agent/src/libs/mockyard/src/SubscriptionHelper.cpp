/*
 * Records the samples pushed by a subscription and lets a test wait until a certain number has
 * arrived. A push appends under the mutex and then sets the semaphore; the waits use up signals
 * and compare the number of samples. A signal used by one wait is gone for the next, while the
 * samples stay.
 */
#include <arvolt/mockyard/SubscriptionHelper.h>

#include <Poco/Timestamp.h>

namespace arvolt {

namespace {

long elapsedMs(Poco::Timestamp const& start)
{
    return static_cast<long>(start.elapsed() / 1000);
}

} // namespace

SubscriptionHelper::SubscriptionHelper(int maxCount) : semaphore_(0, maxCount) {}

SubscriptionHelper::~SubscriptionHelper()
{
    Poco::Mutex::ScopedLock lock(mutex_);
    samples_.clear();
}

void SubscriptionHelper::onDataStreamPushed(core::streamcore::SubscriptionArgs& args)
{
    {
        Poco::Mutex::ScopedLock lock(mutex_);
        samples_.push_back(args.sample);
    }
    semaphore_.set();
}

unsigned SubscriptionHelper::size() const
{
    Poco::Mutex::ScopedLock lock(mutex_);
    return static_cast<unsigned>(samples_.size());
}

// The count is looked at only after a signal, so a time-out of zero gives false even if it already
// fits.
template <class Accept> bool SubscriptionHelper::waitUntil(Accept const& accept, int timeoutMs)
{
    long remainingMs = timeoutMs;
    while (remainingMs > 0) {
        Poco::Timestamp const start;
        if (semaphore_.tryWait(remainingMs) && accept(size())) {
            return true;
        }
        remainingMs -= elapsedMs(start);
    }
    return false;
}

bool SubscriptionHelper::waitFor(unsigned count, int timeoutMs)
{
    return waitUntil([count](unsigned n) { return n == count; }, timeoutMs);
}

// Both bounds are inclusive: 2 and 4 accept 2, 3 or 4 samples.
bool SubscriptionHelper::waitFor(unsigned minCount, unsigned maxCount, int timeoutMs)
{
    return waitUntil([minCount, maxCount](unsigned n) { return minCount <= n && n <= maxCount; }, timeoutMs);
}

// The time-out limits the gap between samples, not the whole wait. With count 3 and 100 ms,
// samples at 80, 160 and 240 ms still end in 3, as each new one resets the budget.
unsigned SubscriptionHelper::waitPatiently(unsigned count, int timeoutMs)
{
    if (timeoutMs > 0) {
        unsigned lastSize = 0;
        long remainingMs = timeoutMs;
        for (;;) {
            Poco::Timestamp const start;
            if (semaphore_.tryWait(remainingMs)) {
                unsigned const n = size();
                if (n == count) {
                    break;
                }
                if (n != lastSize) {
                    // The time-out counts from the last change.
                    lastSize = n;
                    remainingMs = timeoutMs;
                    continue;
                }
            }
            // A signal that brought no new sample count uses up time like a wait without a signal.
            remainingMs -= elapsedMs(start);
            if (remainingMs <= 0) {
                break;
            }
        }
    }
    return size();
}

core::streamcore::Sample SubscriptionHelper::sample(int index) const
{
    Poco::Mutex::ScopedLock lock(mutex_);
    // An index out of range throws; a negative one becomes a huge unsigned value and throws as
    // well.
    return samples_.at(static_cast<std::size_t>(index));
}

std::vector<core::streamcore::Sample> SubscriptionHelper::samples() const
{
    Poco::Mutex::ScopedLock lock(mutex_);
    return samples_;
}

} // namespace arvolt
