#include "EntryCodec.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace arvolt {
namespace parcelkit {

using core::streamcore::Sample;

namespace {

template <typename T>
void encodeElements(Sample const& sample, std::uint16_t entry, SampleDataEntryHelper& record,
                    T (Sample::*get)(std::uint16_t, unsigned) const)
{
    record.bytes.resize(std::size_t(record.count) * record.size);
    for (unsigned e = 0; e < record.count; ++e) {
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
    if (record.size != sizeof(T) || record.bytes.size() < std::size_t(record.count) * sizeof(T))
        throw std::runtime_error("invalid data");
    for (unsigned e = 0; e < record.count; ++e) {
        T value;
        std::memcpy(&value, record.bytes.data() + std::size_t(e) * sizeof(T), sizeof(T));
        sample.Set(entry, e, value);
    }
}

} // namespace

SampleDataEntryHelper encodeEntry(Sample const& sample, std::uint16_t entry, BaseType type)
{
    SampleDataEntryHelper record;
    record.type = static_cast<std::uint16_t>(type);
    if (type == BaseType::String) {
        std::string text = sample.GetString(entry);
        record.count = static_cast<std::uint32_t>(text.size());
        record.size = 1;
        record.bytes.assign(text.begin(), text.end());
        return record;
    }
    if (type < BaseType::Int8 || type > BaseType::String)
        throw std::runtime_error("Unknown BaseType, can't transform SampleEntry.");
    record.count = sample.GetSize(entry);
    record.size = core::streamcore::SizeOf(type);
    switch (type) {
    case BaseType::Int8:
        encodeElements(sample, entry, record, &Sample::GetInt8);
        break;
    case BaseType::Int16:
        encodeElements(sample, entry, record, &Sample::GetInt16);
        break;
    case BaseType::Int32:
        encodeElements(sample, entry, record, &Sample::GetInt32);
        break;
    case BaseType::Int64:
        encodeElements(sample, entry, record, &Sample::GetInt64);
        break;
    case BaseType::UInt8:
        encodeElements(sample, entry, record, &Sample::GetUInt8);
        break;
    case BaseType::UInt16:
        encodeElements(sample, entry, record, &Sample::GetUInt16);
        break;
    case BaseType::UInt32:
        encodeElements(sample, entry, record, &Sample::GetUInt32);
        break;
    case BaseType::UInt64:
        encodeElements(sample, entry, record, &Sample::GetUInt64);
        break;
    case BaseType::Float:
        encodeElements(sample, entry, record, &Sample::GetFloat);
        break;
    case BaseType::Double:
        encodeElements(sample, entry, record, &Sample::GetDouble);
        break;
    default: // Bool
        encodeElements(sample, entry, record, &Sample::GetBool);
        break;
    }
    return record;
}

void decodeEntry(SampleDataEntryHelper const& record, Sample& sample, std::uint16_t entry)
{
    switch (static_cast<BaseType>(record.type)) {
    case BaseType::Int8:
        return decodeElements<signed char>(record, sample, entry);
    case BaseType::Int16:
        return decodeElements<short>(record, sample, entry);
    case BaseType::Int32:
        return decodeElements<int>(record, sample, entry);
    case BaseType::Int64:
        return decodeElements<long long>(record, sample, entry);
    case BaseType::UInt8:
        return decodeElements<unsigned char>(record, sample, entry);
    case BaseType::UInt16:
        return decodeElements<unsigned short>(record, sample, entry);
    case BaseType::UInt32:
        return decodeElements<unsigned>(record, sample, entry);
    case BaseType::UInt64:
        return decodeElements<unsigned long long>(record, sample, entry);
    case BaseType::Float:
        return decodeElements<float>(record, sample, entry);
    case BaseType::Double:
        return decodeElements<double>(record, sample, entry);
    case BaseType::Bool: {
        if (record.count == 0)
            return;
        if (record.size != 1 || record.bytes.size() < record.count)
            throw std::runtime_error("invalid data");
        for (unsigned e = 0; e < record.count; ++e)
            sample.Set(entry, e, record.bytes[e] != 0);
        return;
    }
    case BaseType::String:
        sample.Set(entry, std::string(record.bytes.begin(), record.bytes.end()));
        return;
    default:
        return;
    }
}

} // namespace parcelkit
} // namespace arvolt
