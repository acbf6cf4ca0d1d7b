#include <arvolt/core/RemoteChannel.h>

#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/IStream.h>
#include <arvolt/streamcore/Sample.h>

#include <Poco/DateTimeFormat.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/Message.h>
#include <Poco/NumberFormatter.h>

#include <algorithm>
#include <vector>

namespace arvolt {
namespace core {

namespace {

// The channels whose log() is running on this thread. A nested line for one of them comes from
// a subscriber of its own stream and would wait forever for the mutex this thread holds.
thread_local std::vector<RemoteChannel const*> activeChannels;

class ActiveMark
{
public:
    explicit ActiveMark(RemoteChannel const* channel) { activeChannels.push_back(channel); }
    ~ActiveMark() { activeChannels.pop_back(); }
    ActiveMark(ActiveMark const&) = delete;
    ActiveMark& operator=(ActiveMark const&) = delete;
};

bool activeOnThisThread(RemoteChannel const* channel)
{
    return std::find(activeChannels.begin(), activeChannels.end(), channel) != activeChannels.end();
}

} // namespace

RemoteChannel::RemoteChannel() : stream_(nullptr) {}

RemoteChannel::~RemoteChannel() = default;

void RemoteChannel::setStream(IStream* stream)
{
    Poco::FastMutex::ScopedLock lock(mutex_);
    stream_ = stream;
}

void RemoteChannel::log(Poco::Message const& message)
{
    if (activeOnThisThread(this)) {
        return;
    }
    ActiveMark mark(this);
    Poco::FastMutex::ScopedLock lock(mutex_);
    if (stream_ == nullptr) {
        return;
    }
    streamcore::Sample sample(stream_->streamType());
    sample.Set(sample.EntryId("TimeStamp"),
               Poco::DateTimeFormatter::format(message.getTime(), Poco::DateTimeFormat::ISO8601_FRAC_FORMAT,
                                               Poco::DateTimeFormatter::UTC));
    sample.Set(sample.EntryId("LogLevel"),
               Poco::NumberFormatter::format(static_cast<int>(message.getPriority())));
    sample.Set(sample.EntryId("LogMessage"), message.getText());
    stream_->pushNew(sample, CallerId());
}

} // namespace core
} // namespace arvolt
