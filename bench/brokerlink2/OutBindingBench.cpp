// Pushes into a stream with an Out binding of the second MQTT connector, against a broker the
// program starts. Goals: at QoS 0 at least 80 % of a bare client-library publish of the same 200-byte
// payload, timed in turns with it; at QoS 1, each push waiting for its completion, at least 1000 per second.
#include "BarePublish.h"
#include "Configuration.h"
#include "ConnectTask.h"
#include "Kept.h"
#include "MQTTClientImpl.h"
#include "ProxyFactory.h"
#include "StatusFixture.h"
#include "TestBroker.h"
#include "TimedInTurns.h"

#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamType.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

brokertest::TestBroker& broker()
{
    static brokertest::TestBroker instance;
    return instance;
}

std::string const payload(200, 'p');

// A stream with an Out binding, connected once and kept for every repetition.
class OutBinding
{
public:
    explicit OutBinding(int qos)
        : configuration_(fixture_.logger),
          client_(std::make_shared<arvolt::mqtt2::MQTTClientImpl>(
              "bench2-binding-" + std::to_string(qos), connectOptions(configuration_), &fixture_.logger)),
          task_(fixture_.logger, configuration_)
    {
        task_.init(fixture_.streams, client_);
        task_.enableConnection(true);
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!client_->connected() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        type_ = fixture_.types.Add("Bytes")->Add(arvolt::utils::Version(1, 0, 0));
        type_->Add("data", arvolt::BaseType::String, 1);
        type_->CreateOffsets();
        stream_ = fixture_.streams.add("bench", new arvolt::HistoryStream(type_, 1));
        arvolt::mqtt2::Binding const binding{"bench", "bench2/binding", qos, false, arvolt::mqtt2::Out};
        proxy_ = arvolt::mqtt2::ProxyFactory::create(fixture_.logger, fixture_.streams, task_, binding);
    }
    ~OutBinding()
    {
        proxy_->shutdown();
        proxy_.reset();
        task_.shutdown();
    }
    OutBinding(OutBinding const&) = delete;
    OutBinding& operator=(OutBinding const&) = delete;

    bool connected() const { return client_->connected(); }
    arvolt::core::streamcore::StreamType* type() const { return type_; }
    arvolt::IStream& stream() { return *stream_; }

private:
    static arvolt::mqtt2::ConnectOptions const& connectOptions(arvolt::mqtt2::Configuration& configuration)
    {
        configuration.type = "BrokerLink";
        configuration.name = "Link";
        configuration.connectOptions.serverURI = broker().uri();
        return configuration.connectOptions;
    }

    brokertest::StatusFixture fixture_;
    arvolt::mqtt2::Configuration configuration_;
    std::shared_ptr<arvolt::mqtt2::MQTTClientImpl> client_;
    arvolt::mqtt2::ConnectTask task_;
    arvolt::core::streamcore::StreamType* type_ = nullptr;
    arvolt::IStream* stream_ = nullptr;
    std::shared_ptr<arvolt::mqtt2::IProxy> proxy_;
};

// One for each QoS.
OutBinding& outBinding(int qos)
{
    if (qos == 0) {
        static OutBinding& qos0 = bench::keep<OutBinding>(0);
        return qos0;
    }
    static OutBinding& qos1 = bench::keep<OutBinding>(1);
    return qos1;
}

// The QoS 0 pair: a push into the bound stream and the same bytes to the same topic through the
// client library by hand, timed in turns, each side warmed up first.
void pushInTurns(benchmark::State& state, bool pushMeasured)
{
    OutBinding& binding = outBinding(0);
    static bench::BarePublisher& bare = bench::keep<bench::BarePublisher>(broker().uri(), "bench2-raw");
    if (!binding.connected() || !bare.connected()) {
        state.SkipWithError("no connection to the broker");
        return;
    }
    arvolt::core::streamcore::Sample sample(binding.type());
    sample.Set(0, payload);
    arvolt::CallerId const pusher;
    auto const push = [&] {
        binding.stream().pushNew(sample, pusher);
        return true;
    };
    auto const byHand = [&] {
        bare.publish("bench2/binding", payload);
        return true;
    };
    bench::timeOneOfPair(state, pushMeasured, bench::publishWarmUp, push, byHand);
}

void RawPahoPublishQoS0(benchmark::State& state)
{
    pushInTurns(state, false);
}

void PushIntoOutBinding(benchmark::State& state)
{
    int const qos = static_cast<int>(state.range(0));
    if (qos == 0) {
        pushInTurns(state, true);
        state.SetLabel("baseline=RawPahoPublishQoS0 goal=1.25 judged=quartile (bimodal on a shared machine)");
        return;
    }
    OutBinding& binding = outBinding(qos);
    if (!binding.connected()) {
        state.SkipWithError("no connection to the broker");
        return;
    }
    arvolt::core::streamcore::Sample sample(binding.type());
    sample.Set(0, payload);
    arvolt::CallerId const pusher;
    for (auto _ : state) {
        binding.stream().pushNew(sample, pusher);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("goal=1000/s");
}

} // namespace

// Throughput on the wall clock, both sides of the QoS 0 pair alike: it holds the library's receiving
// thread and any wait for the broker to take the bytes (at least 80 % of the bare loop's rate is at
// most 1.25 times its time). Each side keeps one connection. Other work on the machine takes the
// publishing thread's processor for milliseconds at a time, and the repetitions fall into a fast and a
// slow mode in proportions that differ between the sides from run to run (the medians of 200
// interleaved repetitions read 0.92 to 1.83 over five runs at load 12 to 48): the two sides publish in
// turns on one thread, each iteration timing its own, in many short repetitions read on their lower
// quartiles, as in the first connector's pairs. The QoS 1 rate holds the wait for each completion.
BENCHMARK(RawPahoPublishQoS0)->Apply(bench::pairedRepetitions);
BENCHMARK(PushIntoOutBinding)->Arg(0)->Apply(bench::pairedRepetitions);
BENCHMARK(PushIntoOutBinding)->Arg(1)->Repetitions(9)->DisplayAggregatesOnly(true)->UseRealTime();

int main(int argc, char** argv)
{
    return bench::runAndRelease(argc, argv);
}
