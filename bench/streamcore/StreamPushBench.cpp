// Push into a history stream with 0 to 100 subscribers, each with the Always rule or an expression,
// beside the same push by hand: the sample copied into a std::vector ring, n subscribers' delegates
// called under a reader lock, with the expression's test written in C++. Goal: at most 3x by hand,
// both in interleaved repetitions. And one compiled expression per call beside the same test in C++.
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/ExpressionRule.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/SubscriptionRules.h>

#include <InterleavedRepetitions.h>

#include <Poco/Delegate.h>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

using namespace arvolt::core::streamcore;

namespace {

constexpr unsigned ringSize = 16;
char const* const expressionText = "value > 5 && label != \"off\"";

StreamType makeType()
{
    StreamType type;
    type.Add("value", arvolt::BaseType::Int32, 4).Add("gain", arvolt::BaseType::Double, 1);
    type.Add("label", arvolt::BaseType::String, 0);
    return type;
}

struct Fixture
{
    Fixture()
    {
        for (unsigned i = 0; i < 4; ++i)
            sample.Set(0, i, static_cast<int>(10 + i));
        sample.Set(2, std::string("measurement"));
    }

    StreamType type = makeType();
    Sample sample{&type};
    arvolt::CallerId caller = arvolt::CallerId::generate();
};

struct Counter
{
    long calls = 0;
    void onChange(void const*, SubscriptionArgs&) { ++calls; }
};

enum RuleKind { AlwaysKind, ExpressionKind };

void BM_HistoryPush(benchmark::State& state)
{
    Fixture f;
    arvolt::HistoryStream stream(&f.type, ringSize);
    Counter counter;
    std::unique_ptr<ISubscriptionRule> rule(state.range(1) == AlwaysKind ? Always()
                                                                         : Expression(expressionText));
    for (long i = 0; i < state.range(0); ++i)
        stream.subscribe(StreamSubscription(*rule, Poco::delegate(&counter, &Counter::onChange)));
    for (auto _ : state)
        stream.pushNew(f.sample, f.caller);
    if (counter.calls != state.range(0) * static_cast<long>(state.iterations()))
        state.SkipWithError("subscribers were not all called");
    state.SetLabel(std::string(state.range(1) == AlwaysKind ? "Always" : "Expression") +
                   " baseline=BM_HandPush/" + std::to_string(state.range(0)) + "/" +
                   std::to_string(state.range(1)) + " goal=3");
}
BENCHMARK(BM_HistoryPush)
    ->ArgsProduct({{0, 1, 10, 100}, {AlwaysKind, ExpressionKind}})
    ->Apply(bench::interleavedRepetitions);

bool handWrittenCheck(Sample const& sample);

// The same push by hand: the sample copied into a ring under a lock, then, under a reader lock that
// keeps the subscriber list from changing meanwhile (a stream holds one while it notifies), for each
// of n subscribers the expression's decision written in C++ (none for Always) and a call of the
// subscriber's delegate, the form in which a subscriber comes to a stream. Without subscribers
// there is nothing to guard.
void BM_HandPush(benchmark::State& state)
{
    Fixture f;
    std::vector<Sample> ring(ringSize, f.sample);
    unsigned slot = 0;
    std::mutex mutex;
    std::shared_mutex subscribersLock;
    Counter counter;
    bool const expression = state.range(1) == ExpressionKind;
    std::vector<std::unique_ptr<Poco::AbstractDelegate<SubscriptionArgs>>> delegates;
    for (long i = 0; i < state.range(0); ++i)
        delegates.emplace_back(Poco::delegate(&counter, &Counter::onChange).clone());
    std::vector<std::function<void(SubscriptionArgs&)>> subscribers;
    for (auto& delegate : delegates)
        subscribers.emplace_back([&delegate, expression](SubscriptionArgs& args) {
            if (!expression || handWrittenCheck(args.sample))
                delegate->notify(nullptr, args);
        });
    for (auto _ : state) {
        Sample const* stored = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex);
            ring[slot] = f.sample;
            stored = &ring[slot];
            slot = slot + 1 == ringSize ? 0 : slot + 1;
        }
        SubscriptionArgs args{NewSample, *stored, f.caller};
        if (!subscribers.empty()) {
            std::shared_lock<std::shared_mutex> lock(subscribersLock);
            for (auto& subscriber : subscribers)
                subscriber(args);
        }
        benchmark::DoNotOptimize(ring.data());
    }
    if (counter.calls != state.range(0) * static_cast<long>(state.iterations()))
        state.SkipWithError("subscribers were not all called");
}
BENCHMARK(BM_HandPush)
    ->ArgsProduct({{0, 1, 10, 100}, {AlwaysKind, ExpressionKind}})
    ->Apply(bench::interleavedRepetitions);

void BM_ExpressionApplies(benchmark::State& state)
{
    state.SetLabel("baseline=BM_HandWrittenCheck goal=6");
    Fixture f;
    std::unique_ptr<ISubscriptionRule> rule(Expression(expressionText));
    SubscriptionArgs args{NewSample, f.sample, f.caller};
    for (auto _ : state)
        benchmark::DoNotOptimize(rule->Applies(args));
}
BENCHMARK(BM_ExpressionApplies)->Apply(bench::manyShortRepetitions);

// The same decision written by hand, with the same entry lookups by name.
bool handWrittenCheck(Sample const& sample)
{
    bool result = false;
    auto value = sample.tryEntryId("value");
    if (value != StreamType::invalidEntryId) {
        result = sample.GetSize(value) > 0;
        for (unsigned i = 0; result && i < sample.GetSize(value); ++i)
            result = sample.GetInt32(value, i) > 5;
    }
    auto label = sample.tryEntryId("label");
    return result && label != StreamType::invalidEntryId && sample.GetString(label) != "off";
}

void BM_HandWrittenCheck(benchmark::State& state)
{
    Fixture f;
    for (auto _ : state)
        benchmark::DoNotOptimize(handWrittenCheck(f.sample));
}
BENCHMARK(BM_HandWrittenCheck)->Apply(bench::manyShortRepetitions);

} // namespace
