#pragma once

#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/SubscriptionArgs.h>

#include <Poco/Mutex.h>
#include <Poco/Semaphore.h>

#include <vector>

namespace arvolt {

// Records copies of the samples pushed into a stream it is subscribed to, so that a test can wait
// for a number of them. Remove the subscription before destroying the helper.
class SubscriptionHelper
{
public:
    // More unconsumed samples than `maxCount` make the exceeding push throw Poco::SystemException;
    // that sample is still recorded.
    explicit SubscriptionHelper(int maxCount);
    ~SubscriptionHelper();
    SubscriptionHelper(SubscriptionHelper const&) = delete;
    SubscriptionHelper& operator=(SubscriptionHelper const&) = delete;

    // The subscriber callback; runs on the pushing thread.
    void onDataStreamPushed(core::streamcore::SubscriptionArgs& args);

    unsigned size() const;
    // True when, after a sample arrived, exactly `count` are recorded within the time-out.
    bool waitFor(unsigned count, int timeoutMs);
    // True when, after a sample arrived, between `minCount` and `maxCount` are recorded.
    bool waitFor(unsigned minCount, unsigned maxCount, int timeoutMs);
    // Waits until `count` are recorded or no new sample came for `timeoutMs`; the number recorded.
    unsigned waitPatiently(unsigned count, int timeoutMs);
    // std::out_of_range outside the list.
    core::streamcore::Sample sample(int index) const;
    std::vector<core::streamcore::Sample> samples() const;

private:
    template <class Accept> bool waitUntil(Accept const& accept, int timeoutMs);

    Poco::Semaphore semaphore_;
    mutable Poco::Mutex mutex_;
    std::vector<core::streamcore::Sample> samples_;
};

} // namespace arvolt
