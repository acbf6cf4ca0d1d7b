/*
 * Gives the tests their common tools: a temporary directory, a polling wait, a logger whose
 * messages can be read back, ready-made stream types with samples, and a subscriber that records
 * deliveries. A test usually builds samples with TestTypes, subscribes a Recorder, and uses
 * waitUntil() on its count while other threads deliver. LogCapture and Recorder guard their lists
 * with a mutex and hand out copies, so the test thread can read while others write.
 */
#pragma once

#include <arvolt/streamcore/BaseType.h>
#include <arvolt/streamcore/IStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>
#include <arvolt/streamcore/SubscriptionRules.h>
#include <arvolt/testsupport/LogCapture.h>

#include <Poco/AutoPtr.h>
#include <Poco/Channel.h>
#include <Poco/Delegate.h>
#include <Poco/Logger.h>
#include <Poco/Message.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vault_test {

// A private directory, removed with everything in it.
class TempDir
{
public:
    TempDir()
    {
        // mkdtemp overwrites the six X characters in place, so it needs this writable string, and
        // path is taken from it afterwards. With TMPDIR set to /var/tmp the result is
        // /var/tmp/streamvault- plus six characters. The parent directory must already exist.
        std::string pattern =
            (std::getenv("TMPDIR") ? std::string(std::getenv("TMPDIR")) : std::string("/tmp")) +
            "/streamvault-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path = pattern;
    }
    ~TempDir()
    {
        std::error_code ignored;
        // The error_code overload reports a failed removal through its argument, since a
        // destructor must not throw.
        std::filesystem::remove_all(path, ignored);
    }
    // Only joins the names; nothing is created on disk.
    std::string file(std::string const& name) const { return path + "/" + name; }

    std::string path;
};

using arvolt::BaseType;
using arvolt::CallerId;
using arvolt::core::streamcore::Sample;
using arvolt::core::streamcore::StreamType;
using arvolt::core::streamcore::SubscriptionArgs;

// Waits for a state, polling, up to a generous deadline.
inline bool waitUntil(std::function<bool()> const& done,
                      std::chrono::seconds limit = std::chrono::seconds(20))
{
    // The steady clock keeps the limit independent of changes to the system time. The state is
    // tested before the deadline, so done() runs at least once even with a limit of zero. It runs
    // on the calling thread without a lock and must do its own locking for shared data.
    auto const deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Keeps every log message of a logger for the test to look at.
class LogCapture : public Poco::Channel
{
public:
    void log(Poco::Message const& message) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.push_back({message.getPriority(), message.getText()});
    }

    // Matches exactly this priority, not this one and above: asking for errors leaves out fatal
    // messages.
    std::vector<std::string> texts(Poco::Message::Priority priority) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> list;
        for (auto const& m : messages_)
            if (m.first == priority)
                list.push_back(m.second);
        return list;
    }

    std::size_t count(Poco::Message::Priority priority) const { return texts(priority).size(); }

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<Poco::Message::Priority, std::string>> messages_;
};

// A logger of its own per test, capturing everything.
class CapturedLogger
{
public:
    explicit CapturedLogger(std::string const& name)
        : capture(new LogCapture), logger(Poco::Logger::get(name + std::to_string(next())))
    {
        // Poco keeps named loggers in a process-wide registry, so the number added to the name
        // keeps one test's channel and level away from another's logger.
        logger.setChannel(capture);
        logger.setLevel(Poco::Message::PRIO_TRACE);
    }
    ~CapturedLogger()
    {
        arvolt::testsupport::keepUntilExit(capture);
        // The logger outlives this object in Poco's registry, so it must not keep the channel.
        logger.setChannel(nullptr);
    }

    Poco::AutoPtr<LogCapture> capture;
    Poco::Logger& logger;

private:
    static int next()
    {
        // Atomic and shared by all instances; the first number handed out is 1.
        static std::atomic<int> counter{0};
        return ++counter;
    }
};

// The types the tests push: a value stream, a status stream and the downcounter event.
class TestTypes
{
public:
    // The service registers the event type itself.
    explicit TestTypes(bool withEvent = true) : repository(Poco::Logger::get("VaultTestTypes"), '.')
    {
        // The raw type pointers belong with the repository next to them and are not deleted here,
        // so samples built from them should not outlive this object.
        value = repository.Add("Test.Value")->Add(arvolt::utils::Version(1, 0, 0));
        value->Add("Value", BaseType::Int32, 1);
        status = repository.Add("Test.Status")->Add(arvolt::utils::Version(1, 0, 0));
        status->Add("Active", BaseType::Bool, 1);
        // Without the event type, event stays null and the name is left free for the service to
        // register.
        if (withEvent) {
            event = repository.Add("StreamVault.DowncounterEvent")->Add(arvolt::utils::Version(1, 0, 0));
            event->Add("OriginalValue", BaseType::UInt64, 1).Add("CurrentValue", BaseType::UInt64, 1);
        }
    }

    Sample valueSample(int v) const
    {
        Sample sample(value);
        // Index 0 is "Value", the type's sole property, and the second 0 its single element.
        // Recorder::onChange reads the same slot.
        sample.Set(0, 0, v);
        return sample;
    }

    Sample statusSample(bool active) const
    {
        Sample sample(status);
        sample.Set(0, 0, active);
        return sample;
    }

    arvolt::core::streamcore::StreamTypeRepository repository;
    StreamType* value;
    StreamType* status;
    StreamType* event = nullptr;
};

struct Delivery
{
    int value;
    CallerId callerId;
    unsigned changeType;
};

// A subscriber that records what it gets and can be told to throw for its next calls.
class Recorder
{
public:
    void onChange(SubscriptionArgs& args)
    {
        // Held while the hook runs, so a hook must not call this recorder's own methods: the mutex
        // is not recursive. A hook that blocks also blocks calls() and count().
        std::lock_guard<std::mutex> lock(mutex_);
        // Recorded before a possible throw, so refused deliveries count too: after failNext(2),
        // three deliveries give three entries and two exceptions.
        calls_.push_back({args.sample.GetInt32(0, 0), args.callerId, args.changeType});
        if (hook_)
            hook_();
        if (failures_ > 0) {
            --failures_;
            throw std::runtime_error("subscriber refused");
        }
    }

    void failNext(int n)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Replaces what is left of an earlier number instead of adding to it; 0 ends the failures.
        failures_ = n;
    }

    // Runs on the delivering thread inside each call, before a failure is thrown.
    void onEachCall(std::function<void()> hook)
    {
        // Replaces the earlier hook; an empty function removes it.
        std::lock_guard<std::mutex> lock(mutex_);
        hook_ = std::move(hook);
    }

    std::vector<Delivery> calls() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

    std::vector<int> values() const
    {
        std::vector<int> list;
        // calls() takes the lock and returns a copy, so this method must not lock the mutex
        // itself.
        for (auto const& c : calls())
            list.push_back(c.value);
        return list;
    }

    std::size_t count() const { return calls().size(); }

    // Each call builds a new subscription around a plain pointer to this recorder. The recorder
    // must stay at its address and alive while a stream can still deliver to it.
    arvolt::core::streamcore::StreamSubscription subscription()
    {
        return arvolt::core::streamcore::StreamSubscription(arvolt::core::streamcore::Always(),
                                                            Poco::delegate(this, &Recorder::onChange));
    }

private:
    mutable std::mutex mutex_;
    std::vector<Delivery> calls_;
    int failures_ = 0;
    std::function<void()> hook_;
};

} // namespace vault_test
