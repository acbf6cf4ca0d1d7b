// A push into a stream bound to a topic, and each payload form on its own. Goals: a push at QoS 0
// reaches at least 80 % of a bare client-library publish of the same 200-byte text, timed in turns
// with it; at QoS 1 at least 1000 pushes per second. The Raw and RawWithHeader sending halves
// at most 3x the same bytes written by hand; the Standard and Json ones are reported beside them and
// a memcpy of a payload: the sample encoders inside them have their goals against hand-written
// encoders in streamcore_bench.
#include "BarePublish.h"
#include "BenchBroker.h"
#include "ConfigurationParser.h"
#include "InterleavedRepetitions.h"
#include "Kept.h"
#include "MQTTClientDecorator.h"
#include "MQTTClientImpl.h"
#include "Proxy.h"
#include "SerializerRepository.h"
#include "TimedInTurns.h"

#include <arvolt/serialization/XmlArchive.h>
#include <arvolt/service/ServiceStatusHelper.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/StreamTypeRepository.h>

#include <utilh/vectorstream.h>

#include <Poco/Logger.h>
#include <Poco/UUIDGenerator.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using bench::broker;

struct Types
{
    arvolt::core::streamcore::StreamTypeRepository repository{Poco::Logger::get("bench"), '.'};
    arvolt::core::streamcore::StreamType* note = nullptr;
    Types()
    {
        note = repository.Add("Note")->Add(arvolt::utils::Version(1, 0, 0));
        note->Add("text", arvolt::BaseType::String, 1).Add("value", arvolt::BaseType::Int32, 1);
        note->CreateOffsets();
    }
    arvolt::core::streamcore::Sample sample() const
    {
        arvolt::core::streamcore::Sample s(note);
        s.Set(s.EntryId("text"), std::string(200, 'p'));
        return s;
    }
};

Types& types()
{
    static Types instance;
    return instance;
}

// A stream bound to a topic through the connector, connected once and kept for every repetition.
class BoundStream
{
public:
    explicit BoundStream(int qos) : parser_(logger_)
    {
        std::istringstream xml(
            "<Service Name=\"B\" Type=\"BrokerLink\" BrokerAddress=\"tcp://127.0.0.1\" BrokerPort=\"" +
            std::to_string(broker().port()) + "\"/>");
        arvolt::core::serialization::XmlArchive archive(xml);
        parser_.parseConfiguration(archive.GetRoot());
        client_ = std::make_shared<arvolt::MQTTClientImpl>(parser_.getConnectOptions().serverURIs.front(),
                                                           "bench-binding-" + std::to_string(qos),
                                                           parser_.getConnectOptions());
        decorator_ = std::make_unique<arvolt::MQTTClientDecorator>(client_, logger_, parser_);
        decorator_->init(status_);
        // The connection is made in the background: the pushes are timed once it stands.
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!client_->connected() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        params_.topicQos = qos;
        params_.pipeline = "Raw";
        params_.streamName = "bench";
        params_.topic = "bench/stream"; // as long as the baseline's topic
        params_.writeOnly = true;
        proxy_ = std::make_unique<arvolt::Proxy>(Poco::UUIDGenerator::defaultGenerator().createRandom(),
                                                 stream_, *decorator_, params_, serializers_, logger_);
    }
    ~BoundStream()
    {
        proxy_.reset();
        decorator_->shutdown();
    }
    BoundStream(BoundStream const&) = delete;
    BoundStream& operator=(BoundStream const&) = delete;

    bool connected() const { return client_->connected(); }
    arvolt::HistoryStream& stream() { return stream_; }

private:
    Poco::Logger& logger_ = Poco::Logger::get("bench");
    arvolt::ConfigurationParser parser_;
    std::shared_ptr<arvolt::MQTTClientImpl> client_;
    arvolt::ServiceStatusHelper status_;
    std::unique_ptr<arvolt::MQTTClientDecorator> decorator_;
    arvolt::SerializerRepository serializers_;
    arvolt::HistoryStream stream_{types().note, 1};
    arvolt::MQTTProxyParams params_;
    std::unique_ptr<arvolt::Proxy> proxy_;
};

// One for each QoS.
BoundStream& boundStream(int qos)
{
    if (qos == 0) {
        static BoundStream& qos0 = bench::keep<BoundStream>(0);
        return qos0;
    }
    static BoundStream& qos1 = bench::keep<BoundStream>(1);
    return qos1;
}

// The QoS 0 pair: a push into the bound stream and the same bytes to a topic as long through the
// client library by hand, timed in turns, each side warmed up first.
void pushInTurns(benchmark::State& state, bool pushMeasured)
{
    BoundStream& bound = boundStream(0);
    static bench::BarePublisher& bare =
        bench::keep<bench::BarePublisher>(broker().uri(), "bench-raw-binding");
    if (!bound.connected() || !bare.connected()) {
        state.SkipWithError("no connection to the broker");
        return;
    }
    auto const sample = types().sample();
    std::string const payload(200, 'p');
    arvolt::CallerId const pusher;
    auto const push = [&] {
        bound.stream().pushNew(sample, pusher);
        return true;
    };
    auto const byHand = [&] {
        bare.publish("bench/client", payload);
        return true;
    };
    bench::timeOneOfPair(state, pushMeasured, bench::publishWarmUp, push, byHand);
}

void RawPahoPublishBesidePush(benchmark::State& state)
{
    pushInTurns(state, false);
}

void PushIntoBoundStream(benchmark::State& state)
{
    int const qos = static_cast<int>(state.range(0));
    if (qos == 0) {
        pushInTurns(state, true);
        state.SetLabel(
            "baseline=RawPahoPublishBesidePush goal=1.25 judged=quartile (bimodal on a shared machine)");
        return;
    }
    BoundStream& bound = boundStream(qos);
    if (!bound.connected()) {
        state.SkipWithError("no connection to the broker");
        return;
    }
    auto const sample = types().sample();
    arvolt::CallerId const pusher;
    for (auto _ : state) {
        bound.stream().pushNew(sample, pusher);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("goal=1000/s");
}

// A sending half: the payload of one sample in the named form, handed on as a vector of bytes. As the
// proxy does it: one output stream per sending thread, reused, sized by the last payload.
void SendingHalf(benchmark::State& state, char const* name)
{
    arvolt::SerializerRepository serializers;
    auto& pipeline = serializers.get(name);
    auto const sample = types().sample();
    arvolt::CallerId const caller;
    arvolt::core::streamcore::SubscriptionArgs args{arvolt::core::streamcore::NewSample, sample, caller};
    Poco::UUID const sender = Poco::UUIDGenerator::defaultGenerator().createRandom();
    utilh::basic_ovectorstream<std::vector<char>> out;
    std::size_t hint = 0;
    for (auto _ : state) {
        out.reserve(hint);
        arvolt::SampleSerializationData data{args, out, sender};
        pipeline.serialization->transform(data);
        std::vector<char> bytes = out.vector();
        hint = bytes.size();
        benchmark::DoNotOptimize(bytes.data());
        out.clear();
        out.flags(std::ios_base::skipws | std::ios_base::dec);
        out.precision(6);
        out.width(0);
        out.fill(' ');
    }
    if (std::strcmp(name, "Raw") == 0 || std::strcmp(name, "RawWithHeader") == 0) {
        state.SetLabel(std::string("baseline=HandSendingHalf/") + name + " goal=3 judged=median");
    } else {
        state.SetLabel(
            "report: one payload form beside the others and MemcpyOfPayload; the sample encoder in "
            "it is held to a hand-written one in streamcore_bench (BM_BinaryOutAndBack, "
            "BM_JsonOutAndBack)");
    }
}

// The Raw and RawWithHeader payloads written by hand: the sender's id, the type's hash and the change
// byte (with the header), then the text entry's bytes, appended to a vector sized by the last payload
// and handed on.
void HandSendingHalf(benchmark::State& state, bool header)
{
    auto sample = types().sample();
    Poco::UUID const sender = Poco::UUIDGenerator::defaultGenerator().createRandom();
    auto const* type = sample.GetStreamType();
    std::size_t hint = 0;
    for (auto _ : state) {
        std::vector<char> out;
        out.reserve(hint);
        if (header) {
            char uuid[16];
            sender.copyTo(uuid);
            out.insert(out.end(), uuid, uuid + sizeof uuid);
            std::string const hash = type->GetHash();
            out.insert(out.end(), hash.begin(), hash.end());
            out.push_back(static_cast<char>(arvolt::core::streamcore::NewSample));
        }
        auto const text = sample.getTempString(0);
        out.insert(out.end(), text.first, text.second);
        std::vector<char> bytes = std::move(out);
        hint = bytes.size();
        benchmark::DoNotOptimize(bytes.data());
    }
}

void MemcpyOfPayload(benchmark::State& state)
{
    state.SetLabel("report: the floor of a sending half, a copy of a payload of the Standard size");
    std::vector<char> const source(229, 'p'); // the size of the "Standard" payload
    for (auto _ : state) {
        std::vector<char> copy(source.size());
        std::memcpy(copy.data(), source.data(), source.size());
        benchmark::DoNotOptimize(copy.data());
    }
}

} // namespace

// Throughput on the wall clock, the QoS 0 pair timed in turns as the publish pair in
// ClientPublishBench (see there); the QoS 1 rate holds the wait for each acknowledgement.
BENCHMARK(RawPahoPublishBesidePush)->Apply(bench::pairedRepetitions);
BENCHMARK(PushIntoBoundStream)->Arg(0)->Apply(bench::pairedRepetitions);
BENCHMARK(PushIntoBoundStream)->Arg(1)->Repetitions(9)->DisplayAggregatesOnly(true)->UseRealTime();
// The sending halves take a few hundred nanoseconds: a single run of each let a spell of load on one
// side set the ratio (Raw read 2.09, then 3.54 beside an unchanged baseline). In many short repetitions
// the hand-written halves now and then run twice as fast as in all others (52 ns beside 85), which the
// fastest of the hot path need not meet (Raw 1.38 to 3.19 over nine runs at load 7 to 22): the pairs
// are read on their medians (1.89 to 2.10).
BENCHMARK(MemcpyOfPayload)->Apply(bench::manyShortRepetitions);
BENCHMARK_CAPTURE(SendingHalf, Standard, "Standard")->Apply(bench::manyShortRepetitions);
BENCHMARK_CAPTURE(SendingHalf, Raw, "Raw")->Apply(bench::manyShortRepetitions);
BENCHMARK_CAPTURE(SendingHalf, RawWithHeader, "RawWithHeader")->Apply(bench::manyShortRepetitions);
BENCHMARK_CAPTURE(SendingHalf, Json, "Json")->Apply(bench::manyShortRepetitions);
BENCHMARK_CAPTURE(HandSendingHalf, Raw, false)->Apply(bench::manyShortRepetitions);
BENCHMARK_CAPTURE(HandSendingHalf, RawWithHeader, true)->Apply(bench::manyShortRepetitions);
