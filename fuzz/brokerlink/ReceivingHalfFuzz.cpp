// The receiving half of one payload form over bytes from the network, into a stream of a type
// with a text first entry and a number.
#include "SerializerRepository.h"

#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/StreamTypeRepository.h>

#include <utilh/memstream.h>

#include <Poco/Logger.h>
#include <Poco/UUID.h>

#include <cstddef>
#include <cstdint>

namespace {

struct Target
{
    arvolt::core::streamcore::StreamTypeRepository types{Poco::Logger::get("fuzz"), '.'};
    arvolt::core::streamcore::StreamType* type = nullptr;
    arvolt::SerializerRepository serializers;

    Target()
    {
        type = types.Add("Note")->Add(arvolt::utils::Version(1, 0, 0));
        type->Add("text", arvolt::BaseType::String, 1).Add("value", arvolt::BaseType::Int32, 2);
        type->CreateOffsets();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    static Target target;
    arvolt::HistoryStream stream(target.type, 1);
    utilh::imemstream in(reinterpret_cast<char const*>(data), size);
    arvolt::SampleDeserializationData record{in, stream, Poco::UUID(), arvolt::CallerId::generate()};
    target.serializers.get(PIPELINE_NAME).deserialization->transform(record);
    return 0;
}
