#include <arvolt/streamcore/PushNewJsonDeserialization.h>

#include <arvolt/streamcore/IStream.h>
#include <arvolt/streamcore/Sample.h>

#include <Poco/JSON/ParseHandler.h>
#include <Poco/JSON/Parser.h>

namespace arvolt {

TransformResult PushNewJsonDeserialization::transform(SampleDeserializationData& data)
{
    Poco::JSON::Parser parser(new Poco::JSON::ParseHandler(false));
    Poco::Dynamic::Var const value = parser.parse(data.in);
    // Another JSON value throws Poco::BadCastException, an empty result Poco::InvalidAccessException.
    auto const object = value.extract<Poco::JSON::Object::Ptr>();
    core::streamcore::Sample sample(data.stream.streamType());
    core::streamcore::fromJSON(sample, object);
    data.stream.pushNew(sample, data.callerId);
    return {};
}

} // namespace arvolt
