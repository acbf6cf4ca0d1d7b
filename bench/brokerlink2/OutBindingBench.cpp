// Pushes into a stream with an Out binding of the second MQTT connector, against a broker the
// program starts. Goals: at QoS 0 at least 80 % of the bare client-library publish loop below with
// the same 200-byte payload; at QoS 1, each push waiting for its completion, at least 1000 per second.
#include "Configuration.h"
#include "ConnectTask.h"
#include "MQTTClientImpl.h"
#include "ProxyFactory.h"
#include "StatusFixture.h"
#include "TestBroker.h"

#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamType.h>

#include <MQTTClient.h>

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

void RawPahoPublishQoS0(benchmark::State& state)
{
    MQTTClient client = nullptr;
    MQTTClient_create(&client, broker().uri().c_str(), "bench2-raw", MQTTCLIENT_PERSISTENCE_NONE, nullptr);
    MQTTClient_connectOptions connect = MQTTClient_connectOptions_initializer;
    if (MQTTClient_connect(client, &connect) != MQTTCLIENT_SUCCESS) {
        state.SkipWithError("no broker");
        MQTTClient_destroy(&client);
        return;
    }
    for (auto _ : state) {
        MQTTClient_deliveryToken token = 0;
        MQTTClient_publish(client, "bench2/raw", static_cast<int>(payload.size()), payload.data(), 0, 0,
                           &token);
    }
    state.SetItemsProcessed(state.iterations());
    MQTTClient_disconnect(client, 1000);
    MQTTClient_destroy(&client);
}

void PushIntoOutBinding(benchmark::State& state)
{
    int const qos = static_cast<int>(state.range(0));
    brokertest::StatusFixture fixture;
    arvolt::mqtt2::Configuration configuration(fixture.logger);
    configuration.type = "BrokerLink";
    configuration.name = "Link";
    configuration.connectOptions.serverURI = broker().uri();
    auto client = std::make_shared<arvolt::mqtt2::MQTTClientImpl>(
        "bench2-binding-" + std::to_string(qos), configuration.connectOptions, &fixture.logger);
    arvolt::mqtt2::ConnectTask task(fixture.logger, configuration);
    task.init(fixture.streams, client);
    task.enableConnection(true);
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!client->connected() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    auto* type = fixture.types.Add("Bytes")->Add(arvolt::utils::Version(1, 0, 0));
    type->Add("data", arvolt::BaseType::String, 1);
    type->CreateOffsets();
    auto* stream = fixture.streams.add("bench", new arvolt::HistoryStream(type, 1));
    arvolt::mqtt2::Binding binding{"bench", "bench2/binding", qos, false, arvolt::mqtt2::Out};
    {
        auto proxy = arvolt::mqtt2::ProxyFactory::create(fixture.logger, fixture.streams, task, binding);
        arvolt::core::streamcore::Sample sample(type);
        sample.Set(0, payload);
        for (auto _ : state) {
            stream->pushNew(sample, arvolt::CallerId());
        }
        state.SetItemsProcessed(state.iterations());
        state.SetLabel(qos == 0 ? "baseline=RawPahoPublishQoS0 goal=1.25" : "goal=1000/s");
        proxy->shutdown();
    }
    task.shutdown();
}

} // namespace

// Connections to the broker vary from run to run: the ratio is taken on the fastest of nine. The
// QoS 0 pair on CPU time, both sides publishing on the calling thread (at least 80 % of the bare
// loop's rate is at most 1.25 times its time); the QoS 1 rate on the wall clock, which holds the
// wait for each completion.
BENCHMARK(RawPahoPublishQoS0)->Repetitions(9)->DisplayAggregatesOnly(true);
BENCHMARK(PushIntoOutBinding)->Arg(0)->Repetitions(9)->DisplayAggregatesOnly(true);
BENCHMARK(PushIntoOutBinding)->Arg(1)->Repetitions(9)->DisplayAggregatesOnly(true)->UseRealTime();
