/*
 * Records log messages in memory so that tests can look at them, and places the recording channel
 * on a logger for the length of a scope.
 */
#pragma once

#include <Poco/Channel.h>
#include <Poco/Logger.h>
#include <Poco/Message.h>
#include <Poco/Mutex.h>

#include <string>
#include <vector>

namespace arvolt {
namespace testing {

// Keeps every message it receives, for tests that check what was logged.
class CapturingChannel : public Poco::Channel
{
public:
    using Ptr = Poco::AutoPtr<CapturingChannel>;

    void log(Poco::Message const& message) override
    {
        Poco::FastMutex::ScopedLock lock(mutex_);
        messages_.push_back(message);
    }

    std::vector<Poco::Message> messages() const
    {
        Poco::FastMutex::ScopedLock lock(mutex_);
        // Returns a copy made under the lock, so the caller can walk through it while other
        // threads go on logging.
        return messages_;
    }

    std::vector<std::string> texts(Poco::Message::Priority priority) const
    {
        std::vector<std::string> result;
        // Goes through messages() and takes no lock itself: FastMutex is not recursive, so holding
        // it here would deadlock.
        for (auto const& message : messages()) {
            if (message.getPriority() == priority) {
                result.push_back(message.getText());
            }
        }
        return result;
    }

private:
    mutable Poco::FastMutex mutex_;
    std::vector<Poco::Message> messages_;
};

// Puts a capturing channel on a logger for the life of the object and restores the old one.
class ScopedCapture
{
public:
    explicit ScopedCapture(Poco::Logger& logger, int level = Poco::Message::PRIO_TRACE)
        : logger_(logger), oldChannel_(logger.getChannel()), oldLevel_(logger.getLevel()),
          channel_(new CapturingChannel)
    {
        // The old channel and level were already saved in the initialiser list; replacing them
        // earlier would lose what the destructor restores.
        logger_.setChannel(channel_);
        logger_.setLevel(level);
    }
    ~ScopedCapture()
    {
        logger_.setChannel(oldChannel_);
        logger_.setLevel(oldLevel_);
    }
    // A copy would restore the logger a second time, possibly while another capture is active.
    ScopedCapture(ScopedCapture const&) = delete;
    ScopedCapture& operator=(ScopedCapture const&) = delete;

    CapturingChannel& channel() { return *channel_; }

private:
    Poco::Logger& logger_;
    Poco::Channel::Ptr oldChannel_;
    int oldLevel_;
    CapturingChannel::Ptr channel_;
};

} // namespace testing
} // namespace arvolt
