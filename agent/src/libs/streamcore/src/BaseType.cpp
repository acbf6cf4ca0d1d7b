#include <arvolt/streamcore/BaseType.h>

#include <stdexcept>

namespace arvolt {
namespace core {
namespace streamcore {

namespace {

struct TypeInfo
{
    char const* name;
    unsigned size;
};

constexpr TypeInfo typeTable[] = {
    {"", 0},       {"Int8", 1},   {"Int16", 2}, {"Int32", 4},  {"Int64", 8}, {"UInt8", 1},  {"UInt16", 2},
    {"UInt32", 4}, {"UInt64", 8}, {"Float", 4}, {"Double", 8}, {"Bool", 1},  {"String", 1},
};

constexpr std::size_t typeCount = sizeof typeTable / sizeof typeTable[0];

struct Alias
{
    char const* name;
    BaseType type;
};

constexpr Alias aliases[] = {
    {"int8", BaseType::Int8},     {"sbyte", BaseType::Int8},    {"char", BaseType::Int8},
    {"int16", BaseType::Int16},   {"int32", BaseType::Int32},   {"int64", BaseType::Int64},
    {"uint8", BaseType::UInt8},   {"byte", BaseType::UInt8},    {"uchar", BaseType::UInt8},
    {"uint16", BaseType::UInt16}, {"uint32", BaseType::UInt32}, {"uint64", BaseType::UInt64},
    {"float", BaseType::Float},   {"double", BaseType::Double}, {"bool", BaseType::Bool},
    {"boolean", BaseType::Bool},  {"string", BaseType::String}, {"bytearray", BaseType::String},
};

std::size_t code(BaseType type)
{
    return static_cast<std::size_t>(type);
}

// Entries admit their own accessor and the narrower ones of the same family.
bool within(BaseType access, BaseType low, BaseType high)
{
    return code(access) >= code(low) && code(access) <= code(high);
}

} // namespace

unsigned SizeOf(BaseType type)
{
    return code(type) < typeCount ? typeTable[code(type)].size : 0;
}

std::string ToString(BaseType type)
{
    return code(type) < typeCount ? typeTable[code(type)].name : "";
}

BaseType GetTypeFromString(std::string const& name)
{
    std::string lower = name;
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    for (Alias const& alias : aliases) {
        if (lower == alias.name) {
            return alias.type;
        }
    }
    return BaseType::None;
}

bool TypesAreCompatible(BaseType entryType, BaseType accessType)
{
    switch (entryType) {
    case BaseType::None:
        throw std::runtime_error("unhandled type");
    case BaseType::Int8:
    case BaseType::String:
        return accessType == BaseType::Int8 || accessType == BaseType::String;
    case BaseType::Int16:
    case BaseType::Int32:
    case BaseType::Int64:
        return within(accessType, BaseType::Int8, entryType);
    case BaseType::UInt8:
    case BaseType::UInt16:
    case BaseType::UInt32:
    case BaseType::UInt64:
        return within(accessType, BaseType::UInt8, entryType);
    case BaseType::Float:
        return accessType == BaseType::Float;
    case BaseType::Double:
        return accessType == BaseType::Float || accessType == BaseType::Double;
    case BaseType::Bool:
        return accessType == BaseType::Bool;
    }
    return false;
}

template <> BaseType GetBaseType<signed char>()
{
    return BaseType::Int8;
}
template <> BaseType GetBaseType<unsigned char>()
{
    return BaseType::UInt8;
}
template <> BaseType GetBaseType<short>()
{
    return BaseType::Int16;
}
template <> BaseType GetBaseType<unsigned short>()
{
    return BaseType::UInt16;
}
template <> BaseType GetBaseType<int>()
{
    return BaseType::Int32;
}
template <> BaseType GetBaseType<unsigned int>()
{
    return BaseType::UInt32;
}
template <> BaseType GetBaseType<long long>()
{
    return BaseType::Int64;
}
template <> BaseType GetBaseType<unsigned long long>()
{
    return BaseType::UInt64;
}
template <> BaseType GetBaseType<float>()
{
    return BaseType::Float;
}
template <> BaseType GetBaseType<double>()
{
    return BaseType::Double;
}
template <> BaseType GetBaseType<bool>()
{
    return BaseType::Bool;
}
template <> BaseType GetBaseType<std::string>()
{
    return BaseType::String;
}

} // namespace streamcore
} // namespace core
} // namespace arvolt
