// Push to delivery through a buffered stream on a memory storage, beside a plain queue under a
// mutex and a condition variable carrying copies of the same samples to a consumer thread.
// Goal: the buffered stream takes at most 3x the queue's time per sample. Both hand samples between
// threads, which a loaded machine delays at random: both repeat, judged on the fastest of nine.
#include "BufferedStream.h"
#include "MemoryStreamStorage.h"
#include "TaskDescriptor.h"

#include <arvolt/streamcore/BaseType.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/SubscriptionRules.h>

#include <Poco/Delegate.h>
#include <Poco/Logger.h>

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

using arvolt::core::streamcore::Sample;
using arvolt::core::streamcore::StreamType;

namespace {

constexpr int batch = 1000;

StreamType makeType()
{
    StreamType type;
    type.Add("value", arvolt::BaseType::Int32, 4).Add("label", arvolt::BaseType::String, 0);
    return type;
}

Sample makeSample(StreamType* type)
{
    Sample sample(type);
    sample.Set(1, std::string("measurement"));
    return sample;
}

// Counts deliveries and lets the producer wait for a number of them.
class Arrivals
{
public:
    void arrived()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only the arrival that completes the awaited count wakes the producer: a wake-up per
        // delivery would time the producer's sleeps, not the delivery.
        if (++count_ >= awaited_)
            changed_.notify_all();
    }
    void waitFor(long n)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        awaited_ = n;
        changed_.wait(lock, [&] { return count_ >= n; });
        awaited_ = std::numeric_limits<long>::max();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    long count_ = 0;
    long awaited_ = std::numeric_limits<long>::max();
};

struct Subscriber
{
    Arrivals& arrivals;
    void onChange(arvolt::core::streamcore::SubscriptionArgs&) { arrivals.arrived(); }
};

void BM_MutexQueue(benchmark::State& state)
{
    StreamType type = makeType();
    Sample sample = makeSample(&type);
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::unique_ptr<Sample>> queue;
    bool stop = false;
    Arrivals arrivals;
    std::thread consumer([&] {
        for (;;) {
            std::unique_ptr<Sample> taken;
            {
                std::unique_lock<std::mutex> lock(mutex);
                ready.wait(lock, [&] { return stop || !queue.empty(); });
                if (queue.empty())
                    return;
                taken = std::make_unique<Sample>(*queue.front());
                queue.pop_front();
            }
            arrivals.arrived();
        }
    });
    long sent = 0;
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                queue.push_back(std::make_unique<Sample>(sample));
            }
            ready.notify_one();
        }
        sent += batch;
        arrivals.waitFor(sent);
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        stop = true;
    }
    ready.notify_one();
    consumer.join();
    state.SetItemsProcessed(sent);
}

void BM_BufferedStreamMemory(benchmark::State& state)
{
    StreamType type = makeType();
    StreamType status;
    status.Add("Active", arvolt::BaseType::Bool, 1);
    Sample sample = makeSample(&type);
    Poco::Logger& logger = Poco::Logger::get("StreamVaultBench");
    arvolt::HistoryStream source(&type, 1);
    arvolt::HistoryStream observed(&status, 1);
    Sample on(&status);
    on.Set(0, 0, true);
    observed.pushNew(on, arvolt::CallerId());
    auto descriptor = std::make_unique<arvolt::TaskDescriptor>(logger);
    auto storage = std::make_shared<arvolt::MemoryStreamStorage>(&type, 0, logger);
    arvolt::BufferedStream buffered(logger, "Bench", source, observed, descriptor.get(), storage);
    descriptor->addTask(&buffered);
    Arrivals arrivals;
    Subscriber subscriber{arrivals};
    buffered.subscribe(arvolt::core::streamcore::StreamSubscription(
        arvolt::core::streamcore::Always(), Poco::delegate(&subscriber, &Subscriber::onChange)));
    arvolt::CallerId caller;
    long sent = 0;
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i)
            source.pushNew(sample, caller);
        sent += batch;
        arrivals.waitFor(sent);
    }
    descriptor.reset();
    state.SetItemsProcessed(sent);
    state.SetLabel("baseline=BM_MutexQueue goal=3");
}

} // namespace

BENCHMARK(BM_MutexQueue)->UseRealTime()->Repetitions(9)->DisplayAggregatesOnly(true);
BENCHMARK(BM_BufferedStreamMemory)->UseRealTime()->Repetitions(9)->DisplayAggregatesOnly(true);
