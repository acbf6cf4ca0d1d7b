// The receiving half of one payload form over bytes from the network, into a stream of a type the
// input chooses, so that every base type is decoded.
#include "SerializerRepository.h"

#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/INamedObject.h>
#include <arvolt/streamcore/StreamType.h>

#include <utilh/memstream.h>

#include <Poco/UUID.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

class Parent : public arvolt::core::streamcore::INamedObject
{
public:
    std::string GetName() const override { return "Note"; }
    std::string GetFullName() const override { return "Fuzz.Note"; }
};

// The input opens with the stream's type: a count byte (1 to 4 entries), then a byte per entry whose
// remainder by 12 picks the base type and whose quotient the element count (0 to 3).
std::unique_ptr<arvolt::core::streamcore::StreamType> typeFrom(std::uint8_t const*& data, std::size_t& size)
{
    static Parent parent;
    if (size == 0) {
        return nullptr;
    }
    std::size_t const entries = 1 + data[0] % 4;
    if (size < 1 + entries) {
        return nullptr;
    }
    auto type =
        std::make_unique<arvolt::core::streamcore::StreamType>(arvolt::utils::Version(1, 0, 0), &parent);
    for (std::size_t i = 0; i < entries; ++i) {
        std::uint8_t const code = data[1 + i];
        type->Add("e" + std::to_string(i), static_cast<arvolt::BaseType>(1 + code % 12), (code / 12) % 4);
    }
    type->CreateOffsets();
    data += 1 + entries;
    size -= 1 + entries;
    return type;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    static arvolt::SerializerRepository serializers;
    std::unique_ptr<arvolt::core::streamcore::StreamType> const type = typeFrom(data, size);
    if (!type) {
        return 0;
    }
    arvolt::HistoryStream stream(type.get(), 1);
    utilh::imemstream in(reinterpret_cast<char const*>(data), size);
    arvolt::SampleDeserializationData record{in, stream, Poco::UUID(), arvolt::CallerId::generate()};
    serializers.get(PIPELINE_NAME).deserialization->transform(record);
    return 0;
}
