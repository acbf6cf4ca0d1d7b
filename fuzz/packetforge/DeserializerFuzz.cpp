// Any bytes as packages arriving at a deserializer: whole, then split at points the input picks,
// each piece its own package sample. Packages never reach the agent's own streams.
#include "Deserializer.h"

#include <arvolt/serialization/NodeRef.h>
#include <arvolt/serialization/XmlArchive.h>
#include <arvolt/service/ServiceArgs.h>
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/IStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamSubscription.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>
#include <arvolt/streamcore/SubscriptionArgs.h>
#include <arvolt/streamcore/SubscriptionRules.h>

#include <Poco/Delegate.h>
#include <Poco/Logger.h>

#include <cstdint>
#include <memory>
#include <sstream>

namespace {

using namespace arvolt;
using core::streamcore::Sample;
using utils::Version;

// Feeds each input to one long-lived deserializer, first as a single package and then as a run of
// smaller ones. World's constructor builds the types, the streams and the deserializer configured
// with "pkg" as its input; push() wraps bytes in a sample for that stream. This id is both the
// ClientId value and the prefix of the ".Status" stream, and World's constructor spells it out
// again in its subscription loop, so the two must change together.
char const* const identity = "6f1d2c4e-0a1b-4c2d-8e3f-112233445566";

// Any push into an agent stream is a fault.
struct Tripwire
{
    // A trap ends the process at once, so no exception handler on the way up can swallow it.
    void onSample(core::streamcore::SubscriptionArgs&) { __builtin_trap(); }
};

struct World
{
    World() : types(Poco::Logger::get("fuzz"), '.'), streams(Poco::Logger::get("fuzz"), '.')
    {
        Poco::Logger::get("fuzz").setLevel(Poco::Message::PRIO_FATAL);
        auto* info = types.Add("BaseClientInfo")->Add(Version(1, 0, 0));
        info->Add("ClientId", BaseType::String, 0);
        auto* reading = types.Add("Lab.Reading")->Add(Version(1, 0, 0));
        reading->Add("value", BaseType::Double, 1)
            .Add("unit", BaseType::String, 0)
            .Add("n", BaseType::Int32, 3);
        raw = types.Get("Raw").objects.back();
        auto* client = streams.add("BaseClientInfo", new HistoryStream(info, 1));
        Sample id(info);
        id.Set(0, std::string(identity));
        client->pushNew(id, CallerId());
        streams.add("pkg", new IStream(raw));
        streams.add("plant.temp", new IStream(reading));
        streams.add(std::string(identity) + ".Status", new IStream(reading));
        // Subscribed only after the client sample is pushed above, since that push would itself
        // hit the tripwire. "plant.temp" is left out, so a sample may land there.
        for (char const* name : {"BaseClientInfo", "6f1d2c4e-0a1b-4c2d-8e3f-112233445566.Status"})
            streams.get(name).subscribe(tripwireSubscription);
        args.streamRepository = &streams;
        args.streamTypeRepository = &types;
        args.logger = &Poco::Logger::get("fuzz");
        std::istringstream node(R"(<Service Name="d" Type="ParcelwireDeserializer" InputStream="pkg">
            <Mappings Method="entry-name" ForeignGroupSeparator="/"/><Filters/></Service>)");
        core::serialization::XmlArchive archive(node);
        deserializer = std::make_unique<parcelwire::Deserializer>(archive.GetRoot(), args);
    }

    void push(char const* data, std::size_t size)
    {
        Sample sample(raw);
        char* begin = const_cast<char*>(data);
        sample.Set(0, std::make_pair(begin, begin + size));
        streams.get("pkg").pushNew(sample, CallerId());
    }

    core::streamcore::StreamTypeRepository types;
    core::streamcore::StreamRepository streams;
    core::streamcore::StreamType* raw = nullptr;
    ServiceArgs args{};
    Tripwire tripwire;
    core::streamcore::StreamSubscription tripwireSubscription{core::streamcore::Always(),
                                                              Poco::delegate(&tripwire, &Tripwire::onSample)};
    // Declared last, so it is destroyed first, while the streams, types and args it was built from
    // still exist.
    std::unique_ptr<parcelwire::Deserializer> deserializer;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World world;
    auto const* bytes = reinterpret_cast<char const*>(data);
    world.push(bytes, size);
    std::size_t at = 0;
    // The first piece is 1 to 61 bytes long: a first byte of 200 gives 1 + 200 % 61 = 18. Empty
    // input must not touch data[0].
    std::size_t step = size == 0 ? 1 : 1 + data[0] % 61;
    while (at < size) {
        std::size_t n = std::min(step, size - at);
        world.push(bytes + at, n);
        at += n;
        // The last byte sent picks the next length, 1 to 97: step 18 and byte 10 give 1 + 136 % 97
        // = 40. It is never 0, so the loop always advances.
        step = 1 + (step * 7 + bytes[at - 1]) % 97;
    }
    return 0;
}
