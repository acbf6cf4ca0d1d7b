// Packing: a push through a serializer's cache (one package per 32 samples) beside the bare push
// into a stream. Unpacking: a package of 32 samples through the deserializer into a local stream
// beside only reading the same package. Goal, per sample and in CPU time on this machine: packing
// under 10 us (at least 100 000 a second), unpacking into the local stream under 20 us (50 000).
#include "Deserializer.h"
#include "Serializer.h"

#include <arvolt/packager/PackageFormat.h>
#include <arvolt/parcelkit/ParcelwirePackageHeader.h>
#include <arvolt/parcelkit/SampleDataCacheAV.h>
#include <arvolt/parcelkit/StreamHandlerAV.h>
#include <arvolt/serialization/XmlArchive.h>
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/IStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>

#include <Poco/Logger.h>
#include <Poco/UUIDGenerator.h>

#include <utilh/memstream.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>

namespace {

using namespace arvolt;
using core::streamcore::Sample;
using utils::Version;

// Holds the types, streams and service arguments that one benchmark works on. args points at
// members of this very object, so a World must stay in place and outlive any service built from
// it; the benchmarks declare it first, so it is destroyed last.
struct World
{
    World() : types(Poco::Logger::get("bench"), '.'), streams(Poco::Logger::get("bench"), '.')
    {
        // The repositories above took references to this same named logger, so the level applies
        // to them too and keeps lesser messages out of the timings.
        Poco::Logger::get("bench").setLevel(Poco::Message::PRIO_ERROR);
        auto* info = types.Add("BaseClientInfo")->Add(Version(1, 0, 0));
        info->Add("ClientId", BaseType::String, 0);
        reading = types.Add("Lab.Reading")->Add(Version(1, 0, 0));
        reading->Add("value", BaseType::Double, 4)
            .Add("unit", BaseType::String, 0)
            .Add("n", BaseType::Int32, 1);
        // Raw is not added here, so the type repository has to hold it already.
        raw = types.Get("Raw").objects.back();
        Sample id(info);
        id.Set(0, Poco::UUIDGenerator::defaultGenerator().createRandom().toString());
        // The client id is in its stream before a benchmark constructs a serializer or
        // deserializer.
        streams.add("BaseClientInfo", new HistoryStream(info, 1))->pushNew(id, CallerId());
        streams.add("pkg", new IStream(raw));
        streams.add("plant.temp", new IStream(reading));
        streams.add("plain", new IStream(reading));
        args.streamRepository = &streams;
        args.streamTypeRepository = &types;
        args.logger = &Poco::Logger::get("bench");
        sample = Sample(reading);
        // Fills the four values with 20.5, 21.5, 22.5 and 23.5. Fields are addressed in the order
        // they were added, so 1 below is the unit; n is left unset.
        for (unsigned i = 0; i < 4; ++i)
            sample.Set(0, i, 20.5 + i);
        sample.Set(1, std::string("Celsius"));
    }

    std::unique_ptr<core::serialization::XmlArchive> node(std::string const& xml)
    {
        std::istringstream in(xml);
        return std::make_unique<core::serialization::XmlArchive>(in);
    }

    // Makes a package without going through the Serializer, so the reading benchmarks don't depend
    // on it. The header is set first, then the same sample is added count times, and only then is
    // the package created.
    std::vector<char> package(unsigned count)
    {
        SampleDataCacheAV cache(nullptr);
        Parcelwire_V0 header;
        Poco::UUIDGenerator::defaultGenerator().createRandom().copyTo(
            reinterpret_cast<char*>(header.senderEndpoint));
        cache.setPackageHeader(new ParcelwirePackageHeader(header));
        // The cast is unchecked and relies on the cache making handlers of this type.
        auto* handler = static_cast<StreamHandlerAV*>(cache.addStream("plant.temp", "", *reading, nullptr));
        for (unsigned i = 0; i < count; ++i)
            handler->addSample(sample);
        return cache.createPackage();
    }

    // Declared before streams, so the types are destroyed after the streams that were created with
    // them.
    core::streamcore::StreamTypeRepository types;
    core::streamcore::StreamRepository streams;
    core::streamcore::StreamType* reading = nullptr;
    core::streamcore::StreamType* raw = nullptr;
    ServiceArgs args{};
    // Starts without a type because reading exists only once the constructor has registered it.
    Sample sample{nullptr};
};

// Pushes the same sample as BM_PushThroughSerializer into a stream of the same type that no
// service here subscribes to, so the two differ by the serializer's work.
void BM_PushBare(benchmark::State& state)
{
    World world;
    IStream& plain = world.streams.get("plain");
    for (auto _ : state)
        plain.pushNew(world.sample, CallerId());
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("report: the bare push, what the serializer's push adds to");
}
BENCHMARK(BM_PushBare);

void BM_PushThroughSerializer(benchmark::State& state)
{
    World world;
    // With a trigger count of 32, most pushes only add to the cache and the cost of a package is
    // spread over 32 of them; the time per item is therefore an average.
    auto node = world.node(R"(<Service Name="s" Type="ParcelwireSerializer" OutputStream="pkg">
        <Input><Subscription Stream="plant.temp"/></Input><Triggers Count="32"/></Service>)");
    parcelwire::Serializer serializer(node->GetRoot(), world.args);
    IStream& input = world.streams.get("plant.temp");
    for (auto _ : state)
        input.pushNew(world.sample, CallerId());
    state.SetItemsProcessed(state.iterations());
    // Under 10 us a sample.
    state.SetLabel("goal=100000/s");
}
BENCHMARK(BM_PushThroughSerializer);

void BM_ReadPackageOnly(benchmark::State& state)
{
    World world;
    std::vector<char> bytes = world.package(32);
    for (auto _ : state) {
        // Reading uses up the stream, so each pass needs a new one over the same bytes. The three
        // calls must keep their order: each goes on where the last one stopped, and the samples
        // can't be read without the shapes.
        utilh::imemstream in(bytes.data(), bytes.size());
        Parcelwire_V0 header;
        SampleDataShapeHelper shapes;
        std::vector<SampleDataHelper> samples;
        toHeader(in, header);
        toShapes(in, shapes);
        toSamples(in, shapes, samples);
        benchmark::DoNotOptimize(samples.data());
    }
    // One iteration handles a whole package, so it counts as 32 items.
    state.SetItemsProcessed(state.iterations() * 32);
    state.SetLabel("report: reading the package alone, what the unpacking into a stream adds to");
}
BENCHMARK(BM_ReadPackageOnly);

void BM_UnpackIntoLocalStream(benchmark::State& state)
{
    World world;
    auto node = world.node(R"(<Service Name="d" Type="ParcelwireDeserializer" InputStream="pkg">
        <Mappings Method="strict"/></Service>)");
    // Built before the loop, so its setup is not timed and it is in place on pkg for the first
    // push.
    parcelwire::Deserializer deserializer(node->GetRoot(), world.args);
    std::vector<char> bytes = world.package(32);
    Sample packageSample(world.raw);
    // The sample is given a pair of pointers into bytes, which stays alive and unchanged through
    // the loop.
    packageSample.Set(0, std::make_pair(bytes.data(), bytes.data() + bytes.size()));
    IStream& pkg = world.streams.get("pkg");
    for (auto _ : state)
        pkg.pushNew(packageSample, CallerId());
    // At 32 samples a package, the goal of 50000 a second allows 640 us for each push.
    state.SetItemsProcessed(state.iterations() * 32);
    // Under 20 us a sample.
    state.SetLabel("goal=50000/s");
}
BENCHMARK(BM_UnpackIntoLocalStream);

} // namespace
