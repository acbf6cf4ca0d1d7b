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

// Sends what a logger logs at the given level to the channel for the life of the object, then lets
// the logger log as before. Safe while other threads log: a logger reads its channel and level
// without a lock, so the first of these on a logger puts a switch channel on it for good (the
// logger's own level then stays open and the switch filters at the level the logger had), and these
// objects only change, under the switch's mutex, where it forwards to. The switches are made before
// main, so a logger's first capture may come while its threads log. The channel is kept until the
// program ends, as a thread may still be inside its log.
class ScopedChannel
{
public:
    ScopedChannel(Poco::Logger& logger, Poco::Channel::Ptr channel, int level = Poco::Message::PRIO_TRACE);
    ~ScopedChannel();
    ScopedChannel(ScopedChannel const&) = delete;
    ScopedChannel& operator=(ScopedChannel const&) = delete;

private:
    Poco::Logger& logger_;
    Poco::Channel::Ptr channel_;
    Poco::Channel::Ptr oldChannel_;
    int oldLevel_;
};

// A logger of its own (a fresh name) writing into a capturing channel at the given level, detached
// from the channel when the object goes.
struct CapturedLogger
{
    explicit CapturedLogger(int level = Poco::Message::PRIO_TRACE);
    CapturedLogger(CapturedLogger const&) = delete;
    CapturedLogger& operator=(CapturedLogger const&) = delete;

    CapturingChannel::Ptr channel;
    Poco::Logger& logger;

private:
    ScopedChannel scope_;
};

// A capturing channel on a logger for the life of the object (see ScopedChannel).
class ScopedCapture
{
public:
    explicit ScopedCapture(Poco::Logger& logger, int level = Poco::Message::PRIO_TRACE);
    ScopedCapture(ScopedCapture const&) = delete;
    ScopedCapture& operator=(ScopedCapture const&) = delete;

    CapturingChannel& channel() { return *channel_; }

private:
    CapturingChannel::Ptr channel_;
    ScopedChannel scope_;
};

// How often the part stands in the text (a log file's text, say), counting from after each find.
std::size_t countOf(std::string const& text, std::string const& part);

} // namespace testsupport
} // namespace arvolt
