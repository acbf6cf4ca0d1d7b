#pragma once

#include "VaultFixture.h"

#include "BufferedStream.h"
#include "ITask.h"
#include "MemoryStreamStorage.h"
#include "StatsSlot.h"
#include "TaskDescriptor.h"

#include <arvolt/streamcore/HistoryStream.h>

#include <memory>

namespace vault_test {

// A source whose changes can carry any change type.
class TestSource : public arvolt::HistoryStream
{
public:
    explicit TestSource(StreamType* type) : arvolt::HistoryStream(type, 100) {}
    void emit(arvolt::core::streamcore::StreamChangeType changeType, Sample const& sample, CallerId const& id)
    {
        notify(changeType, sample, id);
    }
};

// Brackets the passes of a descriptor: registered before and after the streams, so a pass whose
// start saw a request has run every stream after it was made.
class PassProbe
{
public:
    class Start : public arvolt::ITask
    {
    public:
        explicit Start(PassProbe& probe) : probe_(probe) {}
        void run() override { probe_.started_ = probe_.requested_.load(); }

    private:
        PassProbe& probe_;
    };

    class End : public arvolt::ITask
    {
    public:
        explicit End(PassProbe& probe) : probe_(probe) {}
        void run() override
        {
            probe_.completed_ = probe_.started_.load();
            ++probe_.passes;
        }

    private:
        PassProbe& probe_;
    };

    int request() { return ++requested_; }
    bool completed(int ticket) const { return completed_ >= ticket; }

    Start start{*this};
    End end{*this};
    std::atomic<int> passes{0};

private:
    std::atomic<int> requested_{0};
    std::atomic<int> started_{0};
    std::atomic<int> completed_{0};
};

// A memory storage that keeps a statistics hook.
class StatsStorage : public arvolt::MemoryStreamStorage
{
public:
    StatsStorage(StreamType* type, std::int32_t maxSize, Poco::Logger& logger)
        : arvolt::MemoryStreamStorage(type, maxSize, logger)
    {
    }
    arvolt::BufferedStreamStats* stats() const override { return slot_.get(); }
    void setStats(arvolt::BufferedStreamStats* stats) override { slot_.set(stats); }

private:
    arvolt::StatsSlot slot_;
};

// A source, an observed status stream, one buffered stream on a memory storage and its worker,
// with a recorder subscribed to the buffered stream.
class Rig
{
public:
    explicit Rig(std::int32_t maxSize = 0, bool statsStorage = false)
        : log("VaultRig"), source(types.value), observed(types.status),
          descriptor(std::make_unique<arvolt::TaskDescriptor>(log.logger))
    {
        if (statsStorage)
            storage = std::make_shared<StatsStorage>(types.value, maxSize, log.logger);
        else
            storage = std::make_shared<arvolt::MemoryStreamStorage>(types.value, maxSize, log.logger);
        descriptor->addTask(&probe.start);
        buffered = std::make_unique<arvolt::BufferedStream>(log.logger, "Buffered", source, observed,
                                                            descriptor.get(), storage);
        buffered->subscribe(recorder.subscription());
        descriptor->addTask(buffered.get());
        descriptor->addTask(&probe.end);
    }

    ~Rig()
    {
        descriptor.reset();
        buffered.reset();
    }

    void setActive(bool active) { observed.pushNew(types.statusSample(active), CallerId()); }
    void pushSource(int v, CallerId const& id = CallerId()) { source.pushNew(types.valueSample(v), id); }

    // Returns once the worker ran a whole pass that started after this call.
    bool settle()
    {
        int const ticket = probe.request();
        descriptor->notify();
        return waitUntil([&] { return probe.completed(ticket); });
    }

    TestTypes types;
    CapturedLogger log;
    TestSource source;
    TestSource observed;
    std::shared_ptr<arvolt::StreamStorage> storage;
    std::unique_ptr<arvolt::BufferedStream> buffered;
    Recorder recorder;
    PassProbe probe;
    std::unique_ptr<arvolt::TaskDescriptor> descriptor;
};

} // namespace vault_test
