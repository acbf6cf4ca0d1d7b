// The connector's publish against a broker the program starts. Goals: publishMessage at QoS 0
// reaches at least 80 % of a bare client-library publish loop with the same payload; a QoS 1
// publish, waiting for its acknowledgement, makes at least 1000 messages per second.
#include "BenchBroker.h"
#include "MQTTClientImpl.h"

#include <MQTTClient.h>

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

void RawPahoPublishQoS0(benchmark::State& state)
{
    MQTTClient client = nullptr;
    MQTTClient_create(&client, broker().uri().c_str(), "bench-raw", MQTTCLIENT_PERSISTENCE_NONE, nullptr);
    MQTTClient_connectOptions connect = MQTTClient_connectOptions_initializer;
    if (MQTTClient_connect(client, &connect) != MQTTCLIENT_SUCCESS) {
        state.SkipWithError("no broker");
        MQTTClient_destroy(&client);
        return;
    }
    for (auto _ : state) {
        MQTTClient_deliveryToken token = 0;
        MQTTClient_publish(client, "bench/raw", static_cast<int>(payload.size()), payload.data(), 0, 0,
                           &token);
    }
    state.SetItemsProcessed(state.iterations());
    MQTTClient_disconnect(client, 1000);
    MQTTClient_destroy(&client);
}

void PublishMessage(benchmark::State& state)
{
    int const qos = static_cast<int>(state.range(0));
    arvolt::MQTTClientImpl client(broker().uri(), "bench-client-" + std::to_string(qos), options());
    client.connect();
    IoT::MQTT::Message message;
    message.payload = payload;
    message.qos = qos;
    for (auto _ : state) {
        client.publishMessage("bench/client", message);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(qos == 0 ? "baseline=RawPahoPublishQoS0 goal=1.25" : "goal=1000/s");
    client.disconnect(1000);
}

} // namespace

// Connections to the broker vary from run to run: the ratio is taken on the fastest of nine. The
// QoS 0 pair on CPU time, both sides publishing on the calling thread; the QoS 1 rate on the wall
// clock, which holds the wait for each acknowledgement.
BENCHMARK(RawPahoPublishQoS0)->Repetitions(9)->DisplayAggregatesOnly(true);
BENCHMARK(PublishMessage)->Arg(0)->Repetitions(9)->DisplayAggregatesOnly(true);
BENCHMARK(PublishMessage)->Arg(1)->Repetitions(9)->DisplayAggregatesOnly(true)->UseRealTime();
