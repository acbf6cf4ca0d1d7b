#pragma once

#include <arvolt/streamcore/StreamSubscription.h>

#include <Poco/RWLock.h>

#include <atomic>
#include <cstddef>
#include <vector>

namespace arvolt {

namespace core {
namespace streamcore {
class StreamType;
}
} // namespace core

class IStreamPrivate
{
public:
    explicit IStreamPrivate(core::streamcore::StreamType* type) : streamType(type) {}

    core::streamcore::StreamType* streamType;
    std::vector<core::streamcore::StreamSubscription> subscriptions;
    // The size of subscriptions, kept under the writer lock: a push that finds none takes no lock.
    std::atomic<std::size_t> subscriptionCount{0};
    mutable Poco::RWLock lock;
};

} // namespace arvolt
