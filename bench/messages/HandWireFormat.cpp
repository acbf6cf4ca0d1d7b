/*
 * Walks protocol-buffer wire bytes by hand, guided by tables made from the schema. ShapeTable::of
 * turns a descriptor into a Shape, and both readers look up each field number there to learn how a
 * length-delimited body is to be read. handParse flattens the values into a HandRecord, while
 * buildFields keeps them as a tree of HandField. To write that tree back, recordSize has to run
 * first: it stores each body's length in the fields, and its result is the buffer size writeFields
 * needs, since writeFields checks no bounds.
 */
#include "HandWireFormat.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace handwire {

namespace {

// Each byte gives seven bits, lowest group first, and a clear top bit ends the number: 0xAC 0x02
// gives 44 + (2 << 7) = 300. It fails when the bytes run out or when ten bytes pass without an
// end; by then the cursor has moved and value holds a partial result, so callers must give up on
// false.
bool readVarint(const unsigned char*& at, const unsigned char* end, std::uint64_t& value)
{
    value = 0;
    for (int shift = 0; shift < 64 && at < end; shift += 7) {
        const unsigned char byte = *at++;
        value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) {
            return true;
        }
    }
    return false;
}

bool readFixed(const unsigned char*& at, const unsigned char* end, unsigned bytes, std::uint64_t& value)
{
    // Comparing the remaining distance, not at + bytes, avoids forming a pointer beyond the
    // buffer.
    if (end - at < static_cast<std::ptrdiff_t>(bytes)) {
        return false;
    }
    // A four-byte value fills only the low half, so the upper half has to be zero beforehand.
    value = 0;
    std::memcpy(&value, at, bytes); // little-endian, as the wire format
    at += bytes;
    return true;
}

// One byte per started group of seven bits: 0 to 127 take one byte, 300 takes two. It must agree
// with writeVarint, or the lengths written ahead of bodies would be wrong.
std::size_t varintSize(std::uint64_t value)
{
    std::size_t bytes = 1;
    while (value >= 0x80) {
        value >>= 7;
        ++bytes;
    }
    return bytes;
}

// The cast keeps the low eight bits and the top one is forced on as the sign that more follows:
// 300 becomes 0xAC, then 0x02. The caller provides the room.
unsigned char* writeVarint(unsigned char* at, std::uint64_t value)
{
    while (value >= 0x80) {
        *at++ = static_cast<unsigned char>(value | 0x80);
        value >>= 7;
    }
    *at++ = static_cast<unsigned char>(value);
    return at;
}

} // namespace

const Shape* ShapeTable::of(const google::protobuf::Descriptor* type)
{
    auto found = m_shapes.find(type);
    if (found != m_shapes.end()) {
        return found->second.get();
    }
    // The shape is entered in the map before it is filled, so a record type that contains itself,
    // directly or through others, finds this entry and the recursion ends. Holding it by
    // unique_ptr keeps its address fixed while nested calls add more entries.
    Shape* shape = (m_shapes[type] = std::make_unique<Shape>()).get();
    int highest = 0;
    for (int i = 0; i < type->field_count(); ++i) {
        highest = std::max(highest, type->field(i)->number());
    }
    // The tables are indexed directly by field number, so fields 1, 2 and 5 give six slots.
    // Numbers the schema doesn't use stay SCALAR with no nested shape.
    shape->kinds.assign(static_cast<std::size_t>(highest) + 1, Shape::SCALAR);
    shape->records.assign(static_cast<std::size_t>(highest) + 1, nullptr);
    for (int i = 0; i < type->field_count(); ++i) {
        const google::protobuf::FieldDescriptor* field = type->field(i);
        const auto number = static_cast<std::size_t>(field->number());
        using F = google::protobuf::FieldDescriptor;
        if (field->type() == F::TYPE_MESSAGE) {
            shape->kinds[number] = Shape::RECORD;
            shape->records[number] = of(field->message_type());
        } else if (field->type() == F::TYPE_STRING || field->type() == F::TYPE_BYTES) {
            shape->kinds[number] = Shape::TEXT;
        } else if (field->is_packed()) {
            switch (field->type()) {
            case F::TYPE_DOUBLE:
            case F::TYPE_FIXED64:
            case F::TYPE_SFIXED64:
                shape->kinds[number] = Shape::PACKED_FIXED64;
                break;
            case F::TYPE_FLOAT:
            case F::TYPE_FIXED32:
            case F::TYPE_SFIXED32:
                shape->kinds[number] = Shape::PACKED_FIXED32;
                break;
            default:
                shape->kinds[number] = Shape::PACKED_VARINT;
            }
        }
    }
    return shape;
}

// Values are appended in wire order without their field numbers. The caller resets numbers and
// usedTexts before reading again; on false, the values read so far remain in the record.
bool handParse(const Shape& shape, const unsigned char* at, const unsigned char* end, HandRecord& into)
{
    while (at < end) {
        std::uint64_t key = 0;
        if (!readVarint(at, end, key)) {
            return false;
        }
        // A key is the field number shifted left by three, plus the wire type: 0x12 is field 2
        // with type 2. Numbers beyond the table come from outside the schema and count as SCALAR.
        const std::uint64_t number = key >> 3;
        const Shape::KindT kind = number < shape.kinds.size() ? shape.kinds[number] : Shape::SCALAR;
        std::uint64_t value = 0;
        switch (key & 7) {
        case 0:
            if (!readVarint(at, end, value)) {
                return false;
            }
            into.numbers.push_back(value);
            break;
        case 1:
        case 5:
            if (!readFixed(at, end, (key & 7) == 1 ? 8 : 4, value)) {
                return false;
            }
            into.numbers.push_back(value);
            break;
        case 2: {
            std::uint64_t length = 0;
            // The length is checked against what remains before it is added to the pointer, so a
            // huge length can't carry stop past the end.
            if (!readVarint(at, end, length) || length > static_cast<std::uint64_t>(end - at)) {
                return false;
            }
            const unsigned char* stop = at + length;
            bool ok = true;
            if (kind == Shape::RECORD) {
                // The nested record adds to the same HandRecord, and its own end is stop, so it
                // can't read into the fields that follow it.
                ok = handParse(*shape.records[number], at, stop, into);
            } else if (kind == Shape::TEXT) {
                // Strings left from an earlier read are assigned again to reuse their memory; a
                // new one is added only when all are taken.
                if (into.usedTexts == into.texts.size()) {
                    into.texts.emplace_back();
                }
                into.texts[into.usedTexts++].assign(reinterpret_cast<const char*>(at), length);
            } else {
                const unsigned fixed =
                    kind == Shape::PACKED_FIXED64 ? 8 : (kind == Shape::PACKED_FIXED32 ? 4 : 0);
                for (const unsigned char* p = at; ok && p < stop;) {
                    ok = fixed == 0 ? readVarint(p, stop, value) : readFixed(p, stop, fixed, value);
                    into.numbers.push_back(value);
                }
            }
            if (!ok) {
                return false;
            }
            at = stop;
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

// Fields are appended to out in wire order, which lets writeFields reproduce that order. After a
// failure, out keeps the fields completed before it.
bool buildFields(const Shape& shape, const unsigned char* at, const unsigned char* end,
                 std::vector<HandField>& out)
{
    while (at < end) {
        HandField field;
        if (!readVarint(at, end, field.key)) {
            return false;
        }
        const std::uint64_t number = field.key >> 3;
        field.kind = number < shape.kinds.size() ? shape.kinds[number] : Shape::SCALAR;
        const std::uint64_t type = field.key & 7;
        if (type == 0) {
            if (!readVarint(at, end, field.number)) {
                return false;
            }
        } else if (type == 1 || type == 5) {
            if (!readFixed(at, end, type == 1 ? 8 : 4, field.number)) {
                return false;
            }
        } else if (type == 2) {
            std::uint64_t length = 0;
            if (!readVarint(at, end, length) || length > static_cast<std::uint64_t>(end - at)) {
                return false;
            }
            const unsigned char* stop = at + length;
            if (field.kind == Shape::RECORD) {
                if (!buildFields(*shape.records[number], at, stop, field.fields)) {
                    return false;
                }
            } else if (field.kind == Shape::TEXT || field.kind == Shape::SCALAR) {
                // A body whose field has no packed or record kind is kept as raw bytes. Marking it
                // TEXT matters later: left as SCALAR, it would reach the last branch of bodySize
                // and be measured as a list of fixed values.
                field.kind = Shape::TEXT;
                field.text.assign(reinterpret_cast<const char*>(at), length);
            } else {
                const unsigned fixed =
                    field.kind == Shape::PACKED_FIXED64 ? 8 : (field.kind == Shape::PACKED_FIXED32 ? 4 : 0);
                // The list must end exactly at stop; an element that crosses it makes the whole
                // read fail.
                for (const unsigned char* p = at; p < stop;) {
                    std::uint64_t value = 0;
                    if (!(fixed == 0 ? readVarint(p, stop, value) : readFixed(p, stop, fixed, value))) {
                        return false;
                    }
                    field.packed.push_back(value);
                }
            }
            at = stop;
        } else {
            return false;
        }
        out.push_back(std::move(field));
    }
    return true;
}

// Declared ahead because recordSize and bodySize call each other for nested records.
std::size_t bodySize(HandField& field);

std::size_t recordSize(std::vector<HandField>& fields)
{
    std::size_t total = 0;
    for (HandField& field : fields) {
        // The body is measured first because the length prefix depends on it: a text of 3 bytes
        // under a one-byte key takes 1 + 1 + 3 = 5, while a body of 200 needs a two-byte prefix.
        const std::size_t body = bodySize(field);
        total += varintSize(field.key) + body + ((field.key & 7) == 2 ? varintSize(body) : 0);
    }
    return total;
}

// The result is also stored in field.size, so writeFields can put a length ahead of its body
// without measuring the nested records again. Any change to a field after this makes the stored
// sizes stale.
std::size_t bodySize(HandField& field)
{
    switch (field.key & 7) {
    case 0:
        field.size = varintSize(field.number);
        break;
    case 1:
        field.size = 8;
        break;
    case 5:
        field.size = 4;
        break;
    default:
        if (field.kind == Shape::RECORD) {
            field.size = recordSize(field.fields);
        } else if (field.kind == Shape::TEXT) {
            field.size = field.text.size();
        } else if (field.kind == Shape::PACKED_VARINT) {
            field.size = 0;
            for (const std::uint64_t value : field.packed) {
                field.size += varintSize(value);
            }
        } else {
            field.size = field.packed.size() * (field.kind == Shape::PACKED_FIXED64 ? 8 : 4);
        }
    }
    return field.size;
}

// Must visit the fields by the same rules as recordSize, with sizes that are still current.
unsigned char* writeFields(const std::vector<HandField>& fields, unsigned char* at)
{
    for (const HandField& field : fields) {
        at = writeVarint(at, field.key);
        switch (field.key & 7) {
        case 0:
            at = writeVarint(at, field.number);
            break;
        case 1:
        case 5:
            std::memcpy(at, &field.number, field.size); // little-endian, as the wire format
            at += field.size;
            break;
        default:
            at = writeVarint(at, field.size);
            if (field.kind == Shape::RECORD) {
                at = writeFields(field.fields, at);
            } else if (field.kind == Shape::TEXT) {
                std::memcpy(at, field.text.data(), field.text.size());
                at += field.text.size();
            } else if (field.kind == Shape::PACKED_VARINT) {
                for (const std::uint64_t value : field.packed) {
                    at = writeVarint(at, value);
                }
            } else {
                const std::size_t width = field.kind == Shape::PACKED_FIXED64 ? 8 : 4;
                for (const std::uint64_t value : field.packed) {
                    std::memcpy(at, &value, width);
                    at += width;
                }
            }
        }
    }
    return at;
}

} // namespace handwire
