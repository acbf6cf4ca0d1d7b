#pragma once
// A hand-written reader and writer of the protocol-buffer wire format, for baselines that do a
// generated record's work by hand.
#include <google/protobuf/descriptor.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace handwire {

// What the hand-written reader knows of a record type: per field number, how its bytes are read. Made
// from the schema before timing, so that the reader itself only walks bytes and tables.
struct Shape
{
    enum KindT : std::uint8_t { SCALAR, TEXT, RECORD, PACKED_VARINT, PACKED_FIXED32, PACKED_FIXED64 };
    std::vector<KindT> kinds;
    std::vector<const Shape*> records;
};

class ShapeTable
{
public:
    // The shape of a record type and of every record type nested in it.
    const Shape* of(const google::protobuf::Descriptor* type);

private:
    std::map<const google::protobuf::Descriptor*, std::unique_ptr<Shape>> m_shapes;
};

// Plain storage for every value read: numbers as 64 bits, texts in strings that keep their capacity,
// as a record that is parsed again keeps its own.
struct HandRecord
{
    std::vector<std::uint64_t> numbers;
    std::vector<std::string> texts;
    std::size_t usedTexts = 0;
};

// One field as the hand-written writer holds it: its key, and its number, its text, the fields of the
// record or the values of the packed list it carries; size is the length of its body, worked out before
// writing as the library does.
struct HandField
{
    std::uint64_t key = 0;
    std::uint64_t number = 0;
    std::string text;
    std::vector<HandField> fields;
    std::vector<std::uint64_t> packed;
    Shape::KindT kind = Shape::SCALAR;
    std::size_t size = 0;
};

// Reads every field of the bytes into the record; false on bytes it does not understand.
bool handParse(const Shape& shape, const unsigned char* at, const unsigned char* end, HandRecord& into);
// Reads the bytes into fields that writeFields writes back.
bool buildFields(const Shape& shape, const unsigned char* at, const unsigned char* end,
                 std::vector<HandField>& out);
// The bytes the fields take, each field's body length worked out on the way.
std::size_t recordSize(std::vector<HandField>& fields);
// Writes the fields, their lengths worked out by recordSize; returns the end of what it wrote.
unsigned char* writeFields(const std::vector<HandField>& fields, unsigned char* at);

} // namespace handwire
