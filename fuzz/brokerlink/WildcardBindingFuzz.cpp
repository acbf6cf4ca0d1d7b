// A wildcard binding's path for one received message: the topic against the binding's filter, the
// stream path the topic names inside the binding's group, the type whose hash the payload carries,
// and the payload decoded into a stream of that type. The input is "filter\ntopic\n" and the
// payload. A filter without wildcards matches only its own topic, and a topic always matches
// itself with any one level turned into "+".
#include "AgentFuzz.h"
#include "SerializerRepository.h"
#include "TopicFilter.h"

#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>

#include <utilh/memstream.h>

#include <Poco/Logger.h>
#include <Poco/UUID.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Each input is split into filter, topic and payload, and the filter rules are checked on the
// first two. If they match and the payload is long enough to hold a type hash, the payload is
// decoded into a stream at the topic's path, for each type collection whose latest version accepts
// the hash. The types and serializers live in one Rig kept for the whole process, while the
// streams are built anew for every input.
struct Rig
{
    // Must stay ahead of types, which is initialized from it: members are initialized in the order
    // they are declared.
    Poco::Logger& logger = agent_fuzz::quietLogger("wildcard_binding_fuzz");
    arvolt::core::streamcore::StreamTypeRepository types{logger, '.'};
    arvolt::SerializerRepository serializers;
    arvolt::core::streamcore::StreamType* known = nullptr;

    Rig()
    {
        using arvolt::BaseType;
        using arvolt::utils::Version;
        auto* note = types.Add("Note")->Add(Version(1, 0, 0));
        note->Add("text", BaseType::String, 1).Add("value", BaseType::Int32, 2);
        auto* reading = types.Add("Plant.Reading");
        auto* first = reading->Add(Version(1, 0, 0));
        first->Add("a", BaseType::Double, 1);
        auto* second = reading->Add(Version(2, 0, 0));
        second->Add("a", BaseType::Double, 1).Add("b", BaseType::UInt8, 3);
        auto* flags = types.Add("Flags")->Add(Version(1, 0, 0));
        // The last argument is the element count; zero and four make an empty and a longer array
        // part of the decoding.
        flags->Add("on", BaseType::Bool, 4).Add("n", BaseType::Int64, 0);
        for (auto* type : {note, first, second, flags}) {
            // Comes after the last Add on each type and before any stream is made from it.
            type->CreateOffsets();
        }
        known = note;
    }
};

// Keeps empty levels: "a//b" gives "a", "" and "b", and an empty text gives one empty level. The
// result is therefore never empty, and checkFilter can take a remainder by its size.
std::vector<std::string> levels(std::string const& text)
{
    std::vector<std::string> out;
    std::string::size_type start = 0;
    for (;;) {
        std::string::size_type const slash = text.find('/', start);
        out.push_back(text.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) {
            return out;
        }
        start = slash + 1;
    }
}

void checkFilter(std::string const& filter, std::string const& topic)
{
    bool const matches = arvolt::topicMatchesFilter(filter, topic);
    // An empty filter is left out of this rule; nothing is demanded of it.
    if (!filter.empty() && filter.find_first_of("+#") == std::string::npos && matches != (filter == topic)) {
        std::abort();
    }
    if (topic.empty() || topic.find_first_of("+#") != std::string::npos) {
        return;
    }
    std::vector<std::string> parts = levels(topic);
    // The filter's length picks the level to replace: a filter of 4 characters and the topic
    // "x/y/z" give 4 % 3 = 1, so "x/+/z" has to match.
    std::string::size_type const which = filter.size() % parts.size();
    parts[which] = "+";
    std::string plus;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        plus += (i == 0 ? "" : "/") + parts[i];
    }
    if (!arvolt::topicMatchesFilter(plus, topic) || !arvolt::topicMatchesFilter(topic, topic)) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    static Rig rig;
    std::string const input(reinterpret_cast<char const*>(data), size);
    std::string::size_type const first = input.find('\n');
    if (first == std::string::npos) {
        return 0;
    }
    std::string::size_type const second = input.find('\n', first + 1);
    if (second == std::string::npos) {
        return 0;
    }
    std::string const filter = input.substr(0, first);
    // For "a/b\na/c\n" the line ends are at 3 and 7, so the topic is the 3 characters from
    // position 4. Later line ends belong to the payload.
    std::string const topic = input.substr(first + 1, second - first - 1);
    std::string const payload = input.substr(second + 1);
    checkFilter(filter, topic);
    // The hash is taken from bytes 16 to 19, so 20 bytes are the least that hold all of it; below
    // 16, substr would throw.
    if (!arvolt::topicMatchesFilter(filter, topic) || payload.size() < 20) {
        return 0;
    }

    // A repository per input, so that the groups the topics make do not pile up.
    arvolt::core::streamcore::StreamRepository streams{rig.logger, '/'};
    // Lets the topic "grp/known" find a stream that is already there, where other topics in the
    // group have one made for them.
    streams.add("grp/known", new arvolt::HistoryStream(rig.known, 1));
    std::string const hash = payload.substr(16, 4);
    std::string const group = "grp/";
    // The topic must be longer than the prefix: "grp/" alone names no stream inside the group.
    bool const inside = topic.size() > group.size() && topic.compare(0, group.size(), group) == 0;
    for (auto* collection : rig.types.GetRoot().ListItems()) {
        arvolt::core::streamcore::StreamType* latest = collection->Get(arvolt::utils::Version::Latest());
        if (!latest->IsHashCompatible(hash)) {
            continue;
        }
        arvolt::IStream* stream = streams.getPtr(topic);
        bool made = false;
        if (stream == nullptr && inside) {
            stream = streams.add(topic, new arvolt::HistoryStream(latest, 1));
            made = stream != nullptr;
        }
        // A stream found at the path may have another type than the hash names, as when
        // "grp/known" gets the hash of Flags; the payload is then not decoded into it.
        if (stream != nullptr && stream->streamType() == latest) {
            // The decoder gets the payload from its first byte, including the 16 bytes ahead of
            // the hash.
            utilh::imemstream in(payload.data(), payload.size());
            arvolt::SampleDeserializationData record{in, *stream, Poco::UUID(), arvolt::CallerId::generate()};
            rig.serializers.get("Standard").deserialization->transform(record);
        }
        if (made) {
            // If a later collection accepts the same hash, it must find the path free to make a
            // stream of its own type. The stream from "grp/known" stays, as made is false for it.
            streams.Remove(topic);
        }
    }
    return 0;
}
