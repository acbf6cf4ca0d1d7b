#pragma once

#include <cstdint>
#include <string>

namespace arvolt {

// Element type of a stream entry; the codes travel in configurations and must not change.
enum class BaseType : std::uint16_t {
    None = 0,
    Int8 = 1,
    Int16 = 2,
    Int32 = 3,
    Int64 = 4,
    UInt8 = 5,
    UInt16 = 6,
    UInt32 = 7,
    UInt64 = 8,
    Float = 9,
    Double = 10,
    Bool = 11,
    String = 12,
};

} // namespace arvolt

namespace arvolt {
namespace core {
namespace streamcore {

// Bytes one element occupies; 0 for None and unknown codes.
unsigned SizeOf(BaseType type);
// "Int8" ... "String"; empty for None and unknown codes.
std::string ToString(BaseType type);
// Case-insensitive (ASCII) lookup with aliases ("sbyte", "boolean", "bytearray", ...); None when
// nothing matches. No trimming.
BaseType GetTypeFromString(std::string const& name);
// Whether an entry of the first type may be read or written through the accessor of the second.
// Throws std::runtime_error "unhandled type" for None.
bool TypesAreCompatible(BaseType entryType, BaseType accessType);

// The element type stored for a value type.
template <class T> BaseType GetBaseType();

template <> BaseType GetBaseType<signed char>();
template <> BaseType GetBaseType<unsigned char>();
template <> BaseType GetBaseType<short>();
template <> BaseType GetBaseType<unsigned short>();
template <> BaseType GetBaseType<int>();
template <> BaseType GetBaseType<unsigned int>();
template <> BaseType GetBaseType<long long>();
template <> BaseType GetBaseType<unsigned long long>();
template <> BaseType GetBaseType<float>();
template <> BaseType GetBaseType<double>();
template <> BaseType GetBaseType<bool>();
template <> BaseType GetBaseType<std::string>();

} // namespace streamcore
} // namespace core
} // namespace arvolt
