#include <arvolt/streamcore/PushNewJsonDeserialization.h>

#include <arvolt/streamcore/IStream.h>
#include <arvolt/streamcore/Sample.h>

#include "FlatJsonReader.h"

#include <Poco/JSON/ParseHandler.h>
#include <Poco/JSON/Parser.h>

#include <iterator>
#include <string>

namespace arvolt {

TransformResult PushNewJsonDeserialization::transform(SampleDeserializationData& data)
{
    std::string const text{std::istreambuf_iterator<char>(data.in), std::istreambuf_iterator<char>()};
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
