/*
 * Parses the JSON of an answer and pushes one sample per object to the output stream. Objects are
 * handled one after the other, so samples pushed before a later object fails stay in the stream: a
 * good object followed by a bad one leaves one sample and throws. Within an object the push comes
 * last, so an object that fails pushes nothing.
 */
#include "RestOutputConverter.h"

#include "RestExceptions.h"

#include <arvolt/streamcore/BaseType.h>
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/IStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamType.h>

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <cstdint>

namespace arvolt {

RestOutputConverter::~RestOutputConverter() = default;

SimpleRestOutputConverter::SimpleRestOutputConverter(IStream& outputStream) : outputStream(outputStream) {}

void SimpleRestOutputConverter::convert(std::istream& answer) const
{
    Poco::JSON::Parser parser;
    Poco::Dynamic::Var const result = parser.parse(answer);
    if (result.type() == typeid(Poco::JSON::Array::Ptr)) {
        Poco::JSON::Array::Ptr const array = result.extract<Poco::JSON::Array::Ptr>();
        // An empty array runs this loop zero times and counts as a success without samples.
        for (std::size_t i = 0; i < array->size(); ++i) {
            convertObject(array->get(static_cast<unsigned>(i)));
        }
    } else {
        convertObject(result);
    }
}

void SimpleRestOutputConverter::convertObject(Poco::Dynamic::Var const& value) const
{
    // A value that is not an object, such as the 1 in [1], fails here with a bad cast.
    Poco::JSON::Object::Ptr const object = value.extract<Poco::JSON::Object::Ptr>();
    if (object.isNull()) {
        throw Poco::NullPointerException("JSON object");
    }
    core::streamcore::StreamType* const type = outputStream.streamType();
    core::streamcore::Sample sample(type);
    std::vector<std::string> const names = type->GetEntryNames();
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The position in the name list serves as the entry id for GetType and Set.
        auto const id = static_cast<std::uint16_t>(i);
        Poco::Dynamic::Var const member = object->get(names[i]);
        // A JSON null reads as empty just like an absent member, so both count as missing.
        if (member.isEmpty()) {
            throw BodyMalformedException(names[i]);
        }
        // The conversions are lenient: the number 7 becomes the text "7" and the text "12" becomes
        // 12, while "many" throws for an Int64 entry.
        switch (type->GetType(id)) {
        case BaseType::String:
            sample.Set(id, member.convert<std::string>());
            break;
        case BaseType::Int64:
            sample.Set(id, 0, static_cast<long long>(member.convert<Poco::Int64>()));
            break;
        default:
            throw NotImplementedException("`Simple` converter supports only String and Int64");
        }
    }
    outputStream.pushNew(sample, CallerId());
}

} // namespace arvolt
