// One workflow run per triggering sample, from the push to the end of a trivial script, beside the
// bare engine's own heap creation, evaluation and destruction of the same script.
// Goal: the run costs at most 3 times the baseline.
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

#include <benchmark/benchmark.h>
#include <duktape.h>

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
        while (engine.runningCount() != 0) {
            std::this_thread::yield();
        }
    }
    state.SetLabel("baseline=DuktapeHeapEvalBaseline goal=3");
}

void DuktapeHeapEvalBaseline(benchmark::State& state)
{
    for (auto _ : state) {
        duk_context* ctx = duk_create_heap_default();
        duk_peval_string(ctx, SCRIPT);
        duk_pop(ctx);
        duk_destroy_heap(ctx);
    }
}

} // namespace

BENCHMARK(WorkflowRunPerSample)->UseRealTime();
BENCHMARK(DuktapeHeapEvalBaseline)->UseRealTime();
