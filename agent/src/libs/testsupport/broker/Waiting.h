#pragma once

#include <IoT/MQTT/MQTTClient.h>

#include <arvolt/testsupport/LogCapture.h>

#include <Poco/AutoPtr.h>
#include <Poco/Channel.h>
#include <Poco/Logger.h>
#include <Poco/Message.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace brokertest {

// Records what another thread hands over and lets the test wait for a state with a deadline.
template <class T> class Recorder
{
public:
    void add(T const& value)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            values_.push_back(value);
        }
        changed_.notify_all();
    }

    bool waitFor(std::function<bool(std::vector<T> const&)> const& condition,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return condition(values_); });
    }

    bool waitForCount(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        return waitFor([count](std::vector<T> const& values) { return values.size() >= count; }, timeout);
    }

    std::vector<T> values() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return values_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<T> values_;
};

// Collects the messages a client or the receive queue delivers.
struct MessageSink : Recorder<IoT::MQTT::MessageArrivedEvent>
{
    void onMessage(void const*, IoT::MQTT::MessageArrivedEvent const& event) { add(event); }
};

// Keeps every log line of the loggers it is attached to.
class LogCapture : public Poco::Channel
{
public:
    void log(Poco::Message const& message) override { lines.add({message.getPriority(), message.getText()}); }

    struct Line
    {
        Poco::Message::Priority priority;
        std::string text;
    };
    Recorder<Line> lines;

    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (auto const& line : lines.values()) {
            out.push_back(line.text);
        }
        return out;
    }
    bool contains(std::string const& part) const
    {
        for (auto const& text : texts()) {
            if (text.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
};

// Attaches a fresh capture to the logger at the lowest level for the lifetime of the object, safely
// while the client's threads log (see ScopedChannel).
struct CapturedLogger
{
    explicit CapturedLogger(std::string const& name)
        : logger(Poco::Logger::get(name)), capture(new LogCapture), scope(logger, capture)
    {
    }

    Poco::Logger& logger;
    Poco::AutoPtr<LogCapture> capture;
    arvolt::testsupport::ScopedChannel scope;
};

} // namespace brokertest
