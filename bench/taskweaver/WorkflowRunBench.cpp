// One workflow run per triggering sample, from the push to the end of a trivial script, beside the
// same run by hand on the bare engine: a heap created on the pushing thread, handed to a worker
// thread that evaluates the script, counts the run done and then destroys the heap, the pusher
// waiting for the count as the workflow benchmark waits for the pool. A run must hand its script
// to a pool thread, so both sides pay the same hand-over and wait; the ratio is the engine's own
// cost (run-time API, workflow copy, trigger, pool), not a loaded machine's wake-up latency.
// Goal: the run costs at most 3 times the run by hand. The bare engine alone on one thread is
// reported beside them.
#include <ExecutionEngine.h>

#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>

#include <Poco/Logger.h>
#include <Poco/NullChannel.h>
#include <Poco/UUIDGenerator.h>

#include <InterleavedRepetitions.h>

#include <benchmark/benchmark.h>
#include <duktape.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace {

char const* const SCRIPT = "var a = 0; for (var i = 0; i < 10; ++i) { a += i; }";

void WorkflowRunPerSample(benchmark::State& state)
{
    Poco::Logger& logger = Poco::Logger::get("taskweaver_bench");
    logger.setChannel(new Poco::NullChannel);
    arvolt::core::streamcore::StreamTypeRepository types(logger, '.');
    arvolt::core::streamcore::StreamRepository streams(logger, '.');
    auto* type = types.Add("Bench.Trigger")->Add(arvolt::utils::Version(1, 0, 0));
    type->Add("value", arvolt::BaseType::Int32, 1);
    auto* trigger =
        static_cast<arvolt::HistoryStream*>(streams.add("Bench.Trigger", new arvolt::HistoryStream(type, 1)));
    arvolt::ExecutionEngine engine(logger, Poco::UUIDGenerator::defaultGenerator().createRandom(), &streams,
                                   &types, 1);
    engine.addWorkflow(
        std::string("<WorkflowConfig><Workflow id='bench'><Script><![CDATA[") + SCRIPT +
        "]]></Script><Subscriptions><Subscription Stream='Bench.Trigger'/></Subscriptions></Workflow>"
        "</WorkflowConfig>");
    arvolt::core::streamcore::Sample const sample(type);
    for (auto _ : state) {
        trigger->pushNew(sample, arvolt::CallerId());
        // A run waits while the thread destroys the previous one, and only moves on to running:
        // waiting first, then running, sees it in one of them until it is done.
        while (engine.waitingCount() != 0 || engine.runningCount() != 0) {
            std::this_thread::yield();
        }
    }
    state.SetLabel("baseline=HandRunPerSample goal=3");
}

// The hand-written pool of one thread: a heap handed over under a mutex, a condition variable to
// wake the worker, and a count of runs not yet done.
class HandPool
{
public:
    HandPool() : worker_([this] { work(); }) {}

    ~HandPool()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        worker_.join();
    }

    HandPool(HandPool const&) = delete;
    HandPool& operator=(HandPool const&) = delete;

    void run(duk_context* ctx)
    {
        running_.fetch_add(1);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            next_ = ctx;
        }
        wake_.notify_one();
    }

    int running() const { return running_.load(); }

private:
    void work()
    {
        while (true) {
            duk_context* ctx = nullptr;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [this] { return next_ != nullptr || stopping_; });
                if (next_ == nullptr) {
                    return;
                }
                ctx = next_;
                next_ = nullptr;
            }
            duk_peval_string(ctx, SCRIPT);
            duk_pop(ctx);
            running_.fetch_sub(1);
            duk_destroy_heap(ctx);
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    duk_context* next_ = nullptr;
    bool stopping_ = false;
    std::atomic<int> running_{0};
    std::thread worker_;
};

void HandRunPerSample(benchmark::State& state)
{
    HandPool pool;
    for (auto _ : state) {
        pool.run(duk_create_heap_default());
        while (pool.running() != 0) {
            std::this_thread::yield();
        }
    }
}

void DuktapeHeapEvalBaseline(benchmark::State& state)
{
    for (auto _ : state) {
        duk_context* ctx = duk_create_heap_default();
        duk_peval_string(ctx, SCRIPT);
        duk_pop(ctx);
        duk_destroy_heap(ctx);
    }
    state.SetLabel(
        "report: the bare engine on one thread, without the hand-over to a pool thread a run needs");
}

} // namespace

BENCHMARK(WorkflowRunPerSample)->UseRealTime()->Apply(bench::interleavedRepetitions);
BENCHMARK(HandRunPerSample)->UseRealTime()->Apply(bench::interleavedRepetitions);
BENCHMARK(DuktapeHeapEvalBaseline)->UseRealTime()->Apply(bench::interleavedRepetitions);
