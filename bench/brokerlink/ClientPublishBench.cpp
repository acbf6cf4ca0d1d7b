// The connector's publish against a broker the program starts. Goals: publishMessage at QoS 0
// reaches at least 80 % of a bare client-library publish loop with the same payload; a QoS 1
// publish, waiting for its acknowledgement, makes at least 1000 messages per second.
#include "BarePublish.h"
#include "BenchBroker.h"
#include "Kept.h"
#include "MQTTClientImpl.h"
#include "TimedInTurns.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using bench::broker;

std::string const payload(200, 'p');

arvolt::ConnectOptions options()
{
    arvolt::ConnectOptions o;
    o.ConnectTimeout = 5;
    return o;
}

// A connected client, kept for every repetition.
arvolt::MQTTClientImpl& connectedClient(int qos)
{
    auto const make = [](int q) -> arvolt::MQTTClientImpl& {
        auto& client = bench::keep<arvolt::MQTTClientImpl>(broker().uri(),
                                                           "bench-client-" + std::to_string(q), options());
        client.connect();
        return client;
    };
    if (qos == 0) {
        static arvolt::MQTTClientImpl& qos0 = make(0);
        return qos0;
    }
    static arvolt::MQTTClientImpl& qos1 = make(1);
    return qos1;
}

bench::BarePublisher& barePublisher()
{
    static bench::BarePublisher& publisher = bench::keep<bench::BarePublisher>(broker().uri(), "bench-raw");
    return publisher;
}

// The QoS 0 pair: the connector's publish and the same bytes to the same topic through the client
// library by hand, timed in turns, each side warmed up first.
void publishInTurns(benchmark::State& state, bool connectorMeasured)
{
    arvolt::MQTTClientImpl& client = connectedClient(0);
    bench::BarePublisher& bare = barePublisher();
    if (!bare.connected()) {
        state.SkipWithError("no broker");
        return;
    }
    IoT::MQTT::Message message;
    message.payload = payload;
    message.qos = 0;
    auto const viaConnector = [&] {
        client.publishMessage("bench/client", message);
        return true;
    };
    auto const byHand = [&] {
        bare.publish("bench/client", payload);
        return true;
    };
    bench::timeOneOfPair(state, connectorMeasured, bench::publishWarmUp, viaConnector, byHand);
}

void RawPahoPublishQoS0(benchmark::State& state)
{
    publishInTurns(state, false);
}

void PublishMessage(benchmark::State& state)
{
    int const qos = static_cast<int>(state.range(0));
    if (qos == 0) {
        publishInTurns(state, true);
        state.SetLabel("baseline=RawPahoPublishQoS0 goal=1.25 judged=quartile (bimodal on a shared machine)");
        return;
    }
    arvolt::MQTTClientImpl& client = connectedClient(qos);
    IoT::MQTT::Message message;
    message.payload = payload;
    message.qos = qos;
    for (auto _ : state) {
        client.publishMessage("bench/client", message);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("goal=1000/s");
}

} // namespace

// Throughput on the wall clock, both sides of the QoS 0 pair alike: it holds the library's receiving
// thread and any wait for the broker to take the bytes. Each side keeps one connection. Other work on
// the machine takes the publishing thread's processor for milliseconds at a time: the repetitions fell
// into a fast mode (about 7 us a publish) and a slow one (12 to 16 us), in proportions that differed
// between the sides from run to run (medians 0.96 to 1.46 over twelve runs at load 8 to 22, lower
// quartiles 0.92 to 1.26 over four at load 13 to 47). So the two sides publish in turns on one thread,
// each iteration timing its own publish, in many short repetitions read on their lower quartiles.
BENCHMARK(RawPahoPublishQoS0)->Apply(bench::pairedRepetitions);
BENCHMARK(PublishMessage)->Arg(0)->Apply(bench::pairedRepetitions);
BENCHMARK(PublishMessage)->Arg(1)->Repetitions(9)->DisplayAggregatesOnly(true)->UseRealTime();
