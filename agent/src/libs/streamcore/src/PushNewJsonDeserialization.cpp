#include <arvolt/streamcore/PushNewJsonDeserialization.h>

#include <arvolt/streamcore/IStream.h>
#include <arvolt/streamcore/Sample.h>

#include "FlatJsonReader.h"

#include <Poco/JSON/ParseHandler.h>
#include <Poco/JSON/Parser.h>

#include <istream>
#include <string>

namespace arvolt {

namespace {

// The rest of the stream, read in blocks rather than a character at a time.
std::string remainingText(std::istream& in)
{
    std::string text;
    std::streambuf* const buffer = in.rdbuf();
    if (buffer == nullptr) {
        return text;
    }
    std::streamsize const available = buffer->in_avail();
    if (available > 0) {
        text.resize(static_cast<std::size_t>(available));
        text.resize(static_cast<std::size_t>(buffer->sgetn(text.data(), available)));
    }
    char block[4096];
    for (std::streamsize got; (got = buffer->sgetn(block, sizeof block)) > 0;) {
        text.append(block, static_cast<std::size_t>(got));
    }
    return text;
}

} // namespace

TransformResult PushNewJsonDeserialization::transform(SampleDeserializationData& data)
{
    std::string const text = remainingText(data.in);
    core::streamcore::Sample sample(data.stream.streamType());
    // The form the agents write goes straight into the sample; any other JSON through Poco's parser.
    if (!core::streamcore::FlatJsonReader(text).read(sample)) {
        sample = core::streamcore::Sample(data.stream.streamType());
        Poco::JSON::Parser parser(new Poco::JSON::ParseHandler(false));
        Poco::Dynamic::Var const value = parser.parse(text);
        // Another JSON value throws Poco::BadCastException, an empty result Poco::InvalidAccessException.
        auto const object = value.extract<Poco::JSON::Object::Ptr>();
        core::streamcore::fromJSON(sample, object);
    }
    data.stream.pushNew(sample, data.callerId);
    return {};
}

} // namespace arvolt
