// Push to delivery through a buffered stream on a memory storage, beside a plain queue under a
// mutex and a condition variable carrying copies of the same samples to a consumer thread. Both
// take the samples from a history stream's subscription and deliver them to a subscriber of a
// stream, as the buffered stream must: the pair compares what lies between those ends.
// Goal: the buffered stream takes at most 3x the queue's time per sample. Both hand samples between
// threads, which a loaded machine delays at random: both repeat in many short runs, judged on the
// fastest, the least disturbed.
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

// A plain queue under a mutex with a consumer thread waiting on a condition variable, fed by the
// source stream's subscriber and delivering through a plain stream's subscribers: the stream ends
// are those of the buffered stream, so the pair compares what lies between them.
class MutexQueue
{
public:
    explicit MutexQueue(arvolt::IStream& delivered) : delivered_(delivered), consumer_([this] { consume(); })
    {
    }
    ~MutexQueue()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        ready_.notify_one();
        consumer_.join();
    }

    void onChange(arvolt::core::streamcore::SubscriptionArgs& args)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(Entry{std::make_unique<Sample>(args.sample), args.callerId});
        }
        ready_.notify_one();
    }

private:
    struct Entry
    {
        std::unique_ptr<Sample> sample;
        arvolt::CallerId callerId;
    };

    // Copied while it stays queued, removed after the delivery: at least once, as the buffered stream.
    void consume()
    {
        for (;;) {
            std::unique_ptr<Sample> taken;
            arvolt::CallerId callerId;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                ready_.wait(lock, [&] { return stop_ || !queue_.empty(); });
                if (queue_.empty())
                    return;
                taken = std::make_unique<Sample>(*queue_.front().sample);
                callerId = queue_.front().callerId;
            }
            delivered_.pushNew(*taken, callerId);
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.pop_front();
        }
    }

    arvolt::IStream& delivered_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Entry> queue_;
    bool stop_ = false;
    std::thread consumer_;
};

void BM_MutexQueue(benchmark::State& state)
{
    StreamType type = makeType();
    Sample sample = makeSample(&type);
    arvolt::HistoryStream source(&type, 1);
    arvolt::IStream delivered(&type);
    Arrivals arrivals;
    Subscriber subscriber{arrivals};
    delivered.subscribe(arvolt::core::streamcore::StreamSubscription(
        arvolt::core::streamcore::Always(), Poco::delegate(&subscriber, &Subscriber::onChange)));
    long sent = 0;
    {
        MutexQueue queue(delivered);
        source.subscribe(arvolt::core::streamcore::StreamSubscription(
            arvolt::core::streamcore::Always(), Poco::delegate(&queue, &MutexQueue::onChange)));
        arvolt::CallerId caller;
        for (auto _ : state) {
            for (int i = 0; i < batch; ++i)
                source.pushNew(sample, caller);
            sent += batch;
            arrivals.waitFor(sent);
        }
        source.clearSubscriptions();
    }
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

BENCHMARK(BM_MutexQueue)->UseRealTime()->MinTime(0.1)->Repetitions(25)->DisplayAggregatesOnly(true);
BENCHMARK(BM_BufferedStreamMemory)->UseRealTime()->MinTime(0.1)->Repetitions(25)->DisplayAggregatesOnly(true);
