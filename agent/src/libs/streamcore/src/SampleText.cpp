/*
 * Converts sample values to text and back, for configuration nodes and for JSON. On the way out,
 * Serialize walks the entries and appendElementText picks the format by base type; numbers are
 * joined with ';' and strings are written whole. On the way in, the node constructor and fromJSON
 * look entries up by name, resize them where needed and hand the values to Set, while
 * SetFromString holds the parsing and range rules for a single element. Bad input leaves as an
 * exception, so fromJSON can leave its sample partly changed.
 */
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamType.h>

#include "ElementText.h"
#include "NumberText.h"
#include "SampleData.h"

#include <utilh/getWhat.h>

#include <Poco/Exception.h>
#include <Poco/JSON/Array.h>
#include <Poco/Logger.h>
#include <Poco/NumberParser.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <type_traits>

namespace arvolt {
namespace core {
namespace streamcore {

using serialization::INode;
using serialization::NodeRef;
using serialization::Serializer;

namespace {

// to_chars writes no terminating zero, so the text is appended up to the end pointer it returns.
// The buffer has to hold the longest T: 20 characters for a 64-bit value such as
// -9223372036854775808.
template <class T> void appendInteger(std::string& out, T value)
{
    char text[numberTextCapacity];
    out.append(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// A string's byte as text: printable ASCII as it is, any other byte as '?'.
void appendPrintable(std::string& out, unsigned char byte)
{
    out += byte >= 0x20 && byte <= 0x7E ? static_cast<char>(byte) : '?';
}

template <class T> std::string integerText(T value)
{
    std::string text;
    appendInteger(text, value);
    return text;
}

std::string elementText(Sample const& sample, std::uint16_t entry, unsigned element)
{
    std::string text;
    appendElementText(text, sample, entry, element);
    return text;
}

// Does not return, so callers need no branch after it. Like the exception of notANumber, this one
// derives from std::exception, which the node constructor catches to add the position of the bad
// value.
[[noreturn]] void outOfRange(char const* typeName, std::string const& text)
{
    throw std::out_of_range(std::string("Value out of range (") + typeName + "): " + text);
}

[[noreturn]] void notANumber(std::string const& text)
{
    throw Poco::SyntaxException("Not a valid number", text);
}

// The number at the start of the text (blanks before it skipped, anything after it ignored),
// which must fit T: a text without a number or a number out of range is an error, not 0 or a
// saturated value.
template <class T> T parseNumber(std::string const& text, char const* typeName)
{
    char const* begin = text.c_str();
    char* end = nullptr;
    // The strto functions set errno on a range error but do not clear it on success, so a leftover
    // ERANGE would make a good number fail.
    errno = 0;
    if constexpr (std::is_floating_point_v<T>) {
        // float has its own call so that the range is judged for float: "1e39" overflows in
        // strtof, while strtod would accept it.
        T const value =
            std::is_same_v<T, float> ? static_cast<T>(std::strtof(begin, &end)) : std::strtod(begin, &end);
        if (end == begin) {
            notANumber(text);
        }
        // ERANGE also reports underflow, which still gives the nearest value; only overflow fails.
        if (errno == ERANGE && std::fabs(value) > 1) {
            outOfRange(typeName, text);
        }
        return value;
    } else if constexpr (std::is_signed_v<T>) {
        long long const value = std::strtoll(begin, &end, 10);
        if (end == begin) {
            notANumber(text);
        }
        // Both tests are needed. "40000" for int16_t is caught by comparing with 32767, but for a
        // 64-bit T strtoll saturates at the very limits compared with, and only errno tells.
        if (errno == ERANGE || value < std::numeric_limits<T>::min() ||
            value > std::numeric_limits<T>::max()) {
            outOfRange(typeName, text);
        }
        return static_cast<T>(value);
    } else {
        unsigned long long const value = std::strtoull(begin, &end, 10);
        if (end == begin) {
            notANumber(text);
        }
        // strtoull accepts a minus sign and negates in unsigned arithmetic, so
        // "-18446744073709551615" comes back as 1 without an error. The sign is therefore looked
        // for in the text, after the same blanks that strtoull skips.
        char const* first = begin;
        while (*first == ' ' || (*first >= '\t' && *first <= '\r')) {
            ++first;
        }
        // "-0" is let through, since its value is 0 and fits.
        bool const negative = *first == '-' && value != 0;
        if (errno == ERANGE || negative || value > std::numeric_limits<T>::max()) {
            outOfRange(typeName, text);
        }
        return static_cast<T>(value);
    }
}

// Copies bytes because element is untyped and may not be aligned for T. It writes sizeof(T) bytes,
// so T must be the storage type of the element.
template <class T> void storeAt(void* element, T value)
{
    std::memcpy(element, &value, sizeof value);
}

} // namespace

// The base type decides how a byte reads: 65 gives "65" in an Int8 entry but "A" in a String
// entry. Types without a case append nothing. Text is added to out without clearing it, which lets
// Serialize build a whole list in one string.
void appendElementText(std::string& out, Sample const& sample, std::uint16_t entry, unsigned element)
{
    switch (sample.GetStreamType()->GetType(entry)) {
    case BaseType::Int8:
        return appendInteger(out, static_cast<int>(sample.GetInt8(entry, element)));
    case BaseType::Int16:
        return appendInteger(out, sample.GetInt16(entry, element));
    case BaseType::Int32:
        return appendInteger(out, sample.GetInt32(entry, element));
    case BaseType::Int64:
        return appendInteger(out, sample.GetInt64(entry, element));
    case BaseType::UInt8:
        return appendInteger(out, static_cast<unsigned>(sample.GetUInt8(entry, element)));
    case BaseType::UInt16:
        return appendInteger(out, sample.GetUInt16(entry, element));
    case BaseType::UInt32:
        return appendInteger(out, sample.GetUInt32(entry, element));
    case BaseType::UInt64:
        return appendInteger(out, sample.GetUInt64(entry, element));
    case BaseType::Float:
        return appendShortest(out, sample.GetFloat(entry, element));
    case BaseType::Double:
        return appendShortest(out, sample.GetDouble(entry, element));
    case BaseType::Bool:
        out += sample.GetBool(entry, element) ? '1' : '0';
        return;
    case BaseType::String:
        return appendPrintable(out, static_cast<unsigned char>(sample.GetInt8(entry, element)));
    default:
        return;
    }
}

template <> std::string ToString<int>(int const& value)
{
    return integerText(value);
}

template <> std::string ToString<unsigned int>(unsigned int const& value)
{
    return integerText(value);
}

// The invalid id is answered with empty text before sample is touched, so sample may be null in
// that case only.
std::string ToString(Sample const* sample, std::uint16_t entry, unsigned element)
{
    if (entry == StreamType::invalidEntryId) {
        return std::string();
    }
    return elementText(*sample, entry, element);
}

std::string ToString(Sample const* sample, std::string const& entryName, unsigned element)
{
    return elementText(*sample, sample->GetStreamType()->EntryId(entryName), element);
}

// Parses first and stores last, so element keeps its old bytes when the text is rejected. The
// caller must pass room for the type: one byte for the 8-bit types, String and Bool, up to eight
// for the 64-bit ones.
void SetFromString(BaseType type, std::string const& text, void* element)
{
    switch (type) {
    case BaseType::None:
        throw std::runtime_error("unknown type in ");
    case BaseType::Int8:
    case BaseType::String: {
        // The 8-bit types use Poco's parser, which wants the whole text to be a number and takes
        // ',' as thousands separator: "12abc" fails here but gives 12 for Int16. Parsing into int
        // keeps 200 visible as out of range; narrowed at once it would become -56. A String
        // element is likewise given as a number, so "65" stores the byte for 'A'.
        int const value = Poco::NumberParser::parse(text, ',');
        if (value < std::numeric_limits<std::int8_t>::min() ||
            value > std::numeric_limits<std::int8_t>::max()) {
            outOfRange("int8_t", text);
        }
        storeAt(element, static_cast<std::int8_t>(value));
        break;
    }
    case BaseType::UInt8: {
        // Checked as int before narrowing, since 256 would otherwise be stored as 0 and -1 as 255.
        int const value = Poco::NumberParser::parse(text, ',');
        if (value < 0 || value > std::numeric_limits<std::uint8_t>::max()) {
            outOfRange("uint8_t", text);
        }
        storeAt(element, static_cast<std::uint8_t>(value));
        break;
    }
    case BaseType::Int16:
        storeAt(element, parseNumber<std::int16_t>(text, "int16_t"));
        break;
    case BaseType::Int32:
        storeAt(element, parseNumber<std::int32_t>(text, "int32_t"));
        break;
    case BaseType::Int64:
        storeAt(element, parseNumber<std::int64_t>(text, "int64_t"));
        break;
    case BaseType::UInt16:
        storeAt(element, parseNumber<std::uint16_t>(text, "uint16_t"));
        break;
    case BaseType::UInt32:
        storeAt(element, parseNumber<std::uint32_t>(text, "uint32_t"));
        break;
    case BaseType::UInt64:
        storeAt(element, parseNumber<std::uint64_t>(text, "uint64_t"));
        break;
    case BaseType::Float:
        storeAt(element, parseNumber<float>(text, "float"));
        break;
    case BaseType::Double:
        storeAt(element, parseNumber<double>(text, "double"));
        break;
    case BaseType::Bool: {
        // Any number but 0 is true; a number too large for 64 bits is still not 0.
        char const* begin = text.c_str();
        char* end = nullptr;
        errno = 0;
        long long const value = std::strtoll(begin, &end, 10);
        if (end == begin) {
            notANumber(text);
        }
        // One byte holding exactly 0 or 1, so "5" is later written back as "1".
        storeAt(element, static_cast<std::uint8_t>(value != 0 || errno == ERANGE ? 1 : 0));
        break;
    }
    default:
        break;
    }
}

void Sample::Serialize(Serializer<NodeRef> const& serializer, INode& node) const
{
    using namespace serialization;
    serializer.Serialize(node.AddNode("TimeStamp", 2),
                         static_cast<long long>(data_->timeStamp.epochMicroseconds()), Optional(),
                         StandardErrorHandler());
    NodeRef entries = node.AddNode("Entries", 17);
    StreamType const* type = data_->type;
    // There is one offset more than there are entries: 4 offsets mean 3 entries. Zero offsets are
    // tested first because 0 - 1 would wrap to a huge count.
    std::uint16_t const count = static_cast<std::uint16_t>(offsetCount() == 0 ? 0 : offsetCount() - 1);
    for (std::uint16_t entry = 0; entry < count; ++entry) {
        NodeRef record = entries.AddNode("Entry", 1);
        serializer.Serialize(record.AddNode("Key", 2), type->getEntry(entry).name, Optional(),
                             StandardErrorHandler());
        std::string value;
        if (type->GetType(entry) == BaseType::String) {
            // The whole text at once: read a byte at a time, a long text cost more than the rest of a
            // configuration document.
            for (char const byte : GetString(entry)) {
                appendPrintable(value, static_cast<unsigned char>(byte));
            }
        } else {
            // Elements are separated, not terminated, by ';': 1, 2 and 3 become "1;2;3", the form
            // the node constructor splits. An entry of size 0 gives an empty value.
            unsigned const size = GetSize(entry);
            for (unsigned element = 0; element < size; ++element) {
                if (element != 0) {
                    value += ';';
                }
                appendElementText(value, *this, entry, element);
            }
        }
        serializer.Serialize(record.AddNode("Value", 2), value, Optional(), StandardErrorHandler());
    }
}

// Reads the form that Serialize writes. Entries are found by key, so their order in the node does
// not matter, and entries that are not mentioned stay as initialise left them.
Sample::Sample(StreamType* type, Serializer<NodeRef> const& serializer, INode const& node)
    : data_(std::make_unique<Data>())
{
    using namespace serialization;
    // The fallback for a time stamp that is missing or not above 0.
    auto const now = static_cast<unsigned long long>(Poco::Timestamp().epochMicroseconds());
    auto const stamp = serializer.Deserialize<unsigned long long>(
        node["TimeStamp"], GreaterThan(0ULL), StandardValueErrorHandler<unsigned long long>(now));
    // Must come before the loop, which looks up, resizes and sets entries of the sample prepared
    // here.
    initialise(type, Poco::Timestamp(static_cast<Poco::Timestamp::TimeVal>(stamp)));
    for (NodeRef const& record : node["Entries"].GetNodes()) {
        std::string const key = serializer.Deserialize<std::string>(record["Key"], Mandatory(),
                                                                    Throw(true, Poco::Logger::root()));
        NodeRef const valueNode = record["Value"];
        std::string const value =
            serializer.Deserialize<std::string>(valueNode, Mandatory(), Throw(true, Poco::Logger::root()));
        std::uint16_t const entry = EntryId(key);
        // Text is set whole, because a ';' in it belongs to the text and must not split it.
        if (type->GetType(entry) == BaseType::String) {
            Set(entry, value);
            continue;
        }
        std::vector<std::string> parts;
        std::istringstream split(value);
        // "1;2;" gives two parts, as getline yields nothing after a final separator, but "1;;2"
        // gives three, and the empty middle one is not a valid number. An empty value gives no
        // parts and sets nothing.
        for (std::string part; std::getline(split, part, ';');) {
            parts.push_back(part);
        }
        // Only grows the entry. With fewer parts than elements, the elements beyond the last part
        // are not set.
        if (GetSize(entry) < parts.size()) {
            Resize(entry, static_cast<unsigned>(parts.size()));
        }
        for (std::size_t i = 0; i < parts.size(); ++i) {
            // The parser's message knows only the text, so the node's full name, the part and the
            // expected type are added here.
            try {
                Set(entry, static_cast<unsigned>(i), parts[i]);
            } catch (std::exception const& e) {
                throw SerializationException("Value at position '" + valueNode.GetFullName() + "' holds '" +
                                             parts[i] + "', which is not a valid " +
                                             ToString(type->GetType(entry)) +
                                             " element. Reason: " + utilh::getWhat(e));
            }
        }
    }
}

// Sets the entries named in the object and leaves the others alone. Members are applied one by
// one, so those before a failing one stay set.
void fromJSON(Sample& sample, Poco::JSON::Object::Ptr const& object)
{
    if (object.isNull()) {
        throw Poco::NullPointerException("fromJSON needs an object");
    }
    auto setElement = [&sample](std::uint16_t entry, unsigned element, Poco::Dynamic::Var const& value) {
        // A JSON boolean goes to a Bool entry directly: as text it would be "true", which has no
        // leading number and which SetFromString refuses for Bool.
        if (value.isBoolean() && sample.GetStreamType()->GetType(entry) == BaseType::Bool) {
            sample.Set(entry, element, value.extract<bool>());
        } else {
            sample.Set(entry, element, value.convert<std::string>());
        }
    };
    for (std::string const& name : object->getNames()) {
        Poco::Dynamic::Var const value = object->get(name);
        if (value.type() == typeid(Poco::JSON::Array::Ptr)) {
            Poco::JSON::Array::Ptr const array = value.extract<Poco::JSON::Array::Ptr>();
            std::uint16_t const entry = sample.EntryId(name);
            // The entry takes the array's length, shorter or longer, before the elements are set;
            // an empty array resizes it to 0.
            sample.Resize(entry, static_cast<unsigned>(array->size()));
            for (unsigned i = 0; i < array->size(); ++i) {
                setElement(entry, i, array->get(i));
            }
        } else if (value.type() == typeid(Poco::JSON::Object::Ptr)) {
            // A nested object fills the same sample, and its own name is not used: {"a":{"b":1}}
            // sets entry "b".
            fromJSON(sample, value.extract<Poco::JSON::Object::Ptr>());
        } else {
            std::uint16_t const entry = sample.EntryId(name);
            // A string entry takes the whole text; setElement would address just its first
            // element.
            if (sample.GetStreamType()->GetType(entry) == BaseType::String) {
                sample.Set(entry, value.convert<std::string>());
            } else {
                setElement(entry, 0, value);
            }
        }
    }
}

} // namespace streamcore
} // namespace core
} // namespace arvolt
