#pragma once

#include <arvolt/streamcore/StreamSubscription.h>

#include <Poco/RWLock.h>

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
    mutable Poco::RWLock lock;
};

} // namespace arvolt
