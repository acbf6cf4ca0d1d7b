/*
 * Translates single sample entries to and from records of raw element bytes. encodeEntry and
 * decodeEntry handle String themselves and send the fixed-size types through a table of function
 * pointers, one encode and decode pair per type code. Encoding sets type, count and size in the
 * record before the codec fills the bytes; decoding checks size and byte length against the target
 * type before it writes elements to the sample.
 */
#include "EntryCodec.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace arvolt {
namespace parcelkit {

using core::streamcore::Sample;

namespace {

// The getter is a template argument, so one body serves all the typed getters in the table. Count
// and size must already be set in the record: three Int16 elements make 3 * 2 = 6 bytes, with
// element 2 at offset 4.
template <typename T, T (Sample::*get)(std::uint16_t, unsigned) const>
void encodeElements(Sample const& sample, std::uint16_t entry, SampleDataEntryHelper& record)
{
    record.bytes.resize(std::size_t(record.count) * record.size);
    for (unsigned e = 0; e < record.count; ++e) {
        // The buffer was sized with record.size, so the copy below stays inside it only if that
        // equals sizeof(T).
        if (record.size != sizeof(T))
            throw std::runtime_error("invalid data");
        T value = (sample.*get)(entry, e);
        std::memcpy(record.bytes.data() + std::size_t(e) * sizeof(T), &value, sizeof(T));
    }
}

template <typename T>
void decodeElements(SampleDataEntryHelper const& record, Sample& sample, std::uint16_t entry)
{
    if (record.count == 0)
        return;
    // The count is widened to size_t before the multiplication. Bytes beyond the last element are
    // ignored.
    if (record.size != sizeof(T) || record.bytes.size() < std::size_t(record.count) * sizeof(T))
        throw std::runtime_error("invalid data");
    for (unsigned e = 0; e < record.count; ++e) {
        T value;
        // Copied bytewise because the buffer gives no alignment for T.
        std::memcpy(&value, record.bytes.data() + std::size_t(e) * sizeof(T), sizeof(T));
        sample.Set(entry, e, value);
    }
}

// A byte of any value other than 0 is true: no byte is copied into a bool.
void decodeBools(SampleDataEntryHelper const& record, Sample& sample, std::uint16_t entry)
{
    if (record.count == 0)
        return;
    if (record.size != 1 || record.bytes.size() < record.count)
        throw std::runtime_error("invalid data");
    for (unsigned e = 0; e < record.count; ++e)
        sample.Set(entry, e, record.bytes[e] != 0);
}

// How the elements of one fixed-size type travel.
struct ElementCodec
{
    void (*encode)(Sample const& sample, std::uint16_t entry, SampleDataEntryHelper& record);
    void (*decode)(SampleDataEntryHelper const& record, Sample& sample, std::uint16_t entry);
};

template <typename T, T (Sample::*get)(std::uint16_t, unsigned) const> constexpr ElementCodec codecOf()
{
    return {&encodeElements<T, get>, &decodeElements<T>};
}

// In the order of the type codes, Int8 (1) to Bool (11).
ElementCodec const elementCodecs[] = {
    codecOf<signed char, &Sample::GetInt8>(),
    codecOf<short, &Sample::GetInt16>(),
    codecOf<int, &Sample::GetInt32>(),
    codecOf<long long, &Sample::GetInt64>(),
    codecOf<unsigned char, &Sample::GetUInt8>(),
    codecOf<unsigned short, &Sample::GetUInt16>(),
    codecOf<unsigned, &Sample::GetUInt32>(),
    codecOf<unsigned long long, &Sample::GetUInt64>(),
    codecOf<float, &Sample::GetFloat>(),
    codecOf<double, &Sample::GetDouble>(),
    {&encodeElements<bool, &Sample::GetBool>, &decodeBools},
};

// The codec of a fixed-size type; null for String, None and unknown codes.
ElementCodec const* elementCodec(BaseType type)
{
    // None lies below Int8 and String above Bool, so both fail this range test.
    if (type < BaseType::Int8 || type > BaseType::Bool)
        return nullptr;
    // Double, code 10, takes index 10 - 1 = 9.
    return &elementCodecs[static_cast<std::size_t>(type) - static_cast<std::size_t>(BaseType::Int8)];
}

} // namespace

SampleDataEntryHelper encodeEntry(Sample const& sample, std::uint16_t entry, BaseType type)
{
    SampleDataEntryHelper record;
    record.type = static_cast<std::uint16_t>(type);
    if (type == BaseType::String) {
        std::string text = sample.GetString(entry);
        // For a String the count is its length in bytes: "abc" gives count 3 and size 1.
        record.count = static_cast<std::uint32_t>(text.size());
        record.size = 1;
        record.bytes.assign(text.begin(), text.end());
        return record;
    }
    ElementCodec const* codec = elementCodec(type);
    if (codec == nullptr)
        throw std::runtime_error("Unknown BaseType, can't transform SampleEntry.");
    record.count = sample.GetSize(entry);
    record.size = core::streamcore::SizeOf(type);
    codec->encode(sample, entry, record);
    return record;
}

void decodeEntry(SampleDataEntryHelper const& record, Sample& sample, std::uint16_t entry)
{
    BaseType const type = static_cast<BaseType>(record.type);
    if (type == BaseType::String) {
        // Built from the byte range rather than as a C string, so zero bytes inside the text
        // survive.
        sample.Set(entry, std::string(record.bytes.begin(), record.bytes.end()));
        return;
    }
    if (ElementCodec const* codec = elementCodec(type))
        codec->decode(record, sample, entry);
}

} // namespace parcelkit
} // namespace arvolt
