/*
 * Keeps log messages in memory and waits for conditions with a deadline, so that tests can check
 * work done on other threads. CapturedLogger directs a Poco logger of its own into a
 * CaptureChannel. Threads that log and tests that read share the stored list under one mutex, and
 * waitFor sleeps until a new message is signalled. waitUntil polls instead, for conditions that
 * have no such signal.
 */
#pragma once

#include <Poco/AutoPtr.h>
#include <Poco/Channel.h>
#include <Poco/Logger.h>
#include <Poco/Message.h>
#include <Poco/Mutex.h>
#include <Poco/UUIDGenerator.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace taskweaver_test {

// Keeps every message logged to it, for tests that check log lines.
class CaptureChannel : public Poco::Channel
{
public:
    void log(Poco::Message const& message) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            messages.push_back(message);
        }
        // Signalled after the lock is released, so a woken waiter does not run straight into a
        // held mutex.
        changed.notify_all();
    }

    std::vector<Poco::Message> all() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        // A copy made under the lock: texts and contains can walk through it while other threads
        // go on logging.
        return messages;
    }

    std::vector<std::string> texts(Poco::Message::Priority priority) const
    {
        std::vector<std::string> result;
        for (auto const& message : all()) {
            if (message.getPriority() == priority) {
                result.push_back(message.getText());
            }
        }
        return result;
    }

    bool contains(std::string const& text) const
    {
        for (auto const& message : all()) {
            if (message.getText().find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    // Waits until a message holds the text, or the deadline passes.
    bool waitFor(std::string const& text, std::chrono::seconds deadline = std::chrono::seconds(30)) const
    {
        // A fixed end time, so unrelated messages that wake the loop do not prolong the wait.
        auto const until = std::chrono::steady_clock::now() + deadline;
        std::unique_lock<std::mutex> lock(mutex);
        while (true) {
            // Searched before the first wait, so a message logged earlier is found at once.
            for (auto const& message : messages) {
                if (message.getText().find(text) != std::string::npos) {
                    return true;
                }
            }
            if (changed.wait_until(lock, until) == std::cv_status::timeout) {
                return false;
            }
        }
    }

    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        messages.clear();
    }

private:
    // Mutable because the const readers have to lock and wait as well.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<Poco::Message> messages;
};

// A logger of its own, writing into a capture channel, at the given level.
struct CapturedLogger
{
    explicit CapturedLogger(int level = Poco::Message::PRIO_TRACE)
        : channel(new CaptureChannel),
          logger(Poco::Logger::get("taskweaver_test." +
                                   Poco::UUIDGenerator::defaultGenerator().createRandom().toString()))
    {
        logger.setChannel(channel);
        logger.setLevel(level);
    }
    // The logger stays in Poco's registry after this object is gone. Detaching the channel gives
    // up the logger's reference to it, and later messages are dropped.
    ~CapturedLogger() { logger.setChannel(nullptr); }

    Poco::AutoPtr<CaptureChannel> channel;
    Poco::Logger& logger;
};

// Waits for a condition with a deadline; true when it held in time.
template <class Condition>
bool waitUntil(Condition condition, std::chrono::seconds deadline = std::chrono::seconds(30))
{
    auto const until = std::chrono::steady_clock::now() + deadline;
    // Tested before the clock, so a condition that already holds returns without sleeping. It runs
    // on the calling thread while others work, and has to do its own locking.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace taskweaver_test
