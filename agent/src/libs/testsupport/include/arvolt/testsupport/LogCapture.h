#pragma once

#include <Poco/AutoPtr.h>
#include <Poco/Channel.h>
#include <Poco/Logger.h>
#include <Poco/Message.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace arvolt {
namespace testsupport {

// Keeps every message it receives, for tests that check what was logged; safe from any thread.
class CapturingChannel : public Poco::Channel
{
public:
    using Ptr = Poco::AutoPtr<CapturingChannel>;

    void log(Poco::Message const& message) override;

    std::vector<Poco::Message> messages() const;
    std::vector<std::string> texts() const;
    std::vector<std::string> texts(Poco::Message::Priority priority) const;
    // True when some message's text holds the given text.
    bool contains(std::string const& text) const;
    // Waits until some message's text holds the given text; false when the deadline passed first.
    bool waitFor(std::string const& text,
                 std::chrono::milliseconds deadline = std::chrono::seconds(30)) const;
    void clear();

private:
    bool holds(std::string const& text) const;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Poco::Message> messages_;
};

// A logger reads its channel without taking a reference, so a thread of the code under test may still
// be inside a channel's log when a test takes the channel off the logger: a channel handed here lives
// on until the program ends. Call it before the logger lets go of the channel.
void keepUntilExit(Poco::AutoPtr<Poco::Channel> const& channel);

// A logger of its own (a fresh name) writing into a capturing channel at the given level, detached
// from the channel when the object goes.
struct CapturedLogger
{
    explicit CapturedLogger(int level = Poco::Message::PRIO_TRACE);
    ~CapturedLogger();
    CapturedLogger(CapturedLogger const&) = delete;
    CapturedLogger& operator=(CapturedLogger const&) = delete;

    CapturingChannel::Ptr channel;
    Poco::Logger& logger;
};

// Puts a capturing channel on a logger for the life of the object and restores the old channel and level.
class ScopedCapture
{
public:
    explicit ScopedCapture(Poco::Logger& logger, int level = Poco::Message::PRIO_TRACE);
    ~ScopedCapture();
    ScopedCapture(ScopedCapture const&) = delete;
    ScopedCapture& operator=(ScopedCapture const&) = delete;

    CapturingChannel& channel() { return *channel_; }

private:
    Poco::Logger& logger_;
    Poco::Channel::Ptr oldChannel_;
    int oldLevel_;
    CapturingChannel::Ptr channel_;
};

// How often the part stands in the text (a log file's text, say), counting from after each find.
std::size_t countOf(std::string const& text, std::string const& part);

} // namespace testsupport
} // namespace arvolt
