/*
 * Pins down the type codes of streamcore from four sides: the name and size of a code, the code
 * for a name, which access types an entry type admits, and the code for a C++ type. The tests walk
 * tables of plain numbers, so a renumbered enumerator shows up as a failure. Code 0 serves as the
 * answer for a name that is not known.
 */
#include <arvolt/streamcore/BaseType.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <stdexcept>
#include <string>
#include <vector>

using arvolt::BaseType;

namespace {

// Lets the tables use plain numbers, including 13 and 0xFFFF, for which an empty name and size 0
// are expected.
BaseType code(unsigned value)
{
    return static_cast<BaseType>(value);
}

} // namespace

TEST(BaseType, NamesAndSizesByCode)
{
    struct Row
    {
        unsigned code;
        char const* name;
        unsigned size;
    };
    // String has size 1, the size of one character and not of a text. A code without a type gives
    // an empty name and 0 and does not throw.
    Row const rows[] = {{0, "", 0},        {1, "Int8", 1},  {2, "Int16", 2},   {3, "Int32", 4},
                        {4, "Int64", 8},   {5, "UInt8", 1}, {6, "UInt16", 2},  {7, "UInt32", 4},
                        {8, "UInt64", 8},  {9, "Float", 4}, {10, "Double", 8}, {11, "Bool", 1},
                        {12, "String", 1}, {13, "", 0},     {0xFFFF, "", 0}};
    for (Row const& row : rows) {
        EXPECT_EQ(arvolt::core::streamcore::ToString(code(row.code)), row.name) << row.code;
        EXPECT_EQ(arvolt::core::streamcore::SizeOf(code(row.code)), row.size) << row.code;
    }
}

TEST(BaseType, NamesAcceptedWhenParsing)
{
    struct Row
    {
        char const* text;
        unsigned code;
    };
    // Case does not matter, but the whole text must match: " int8" and "int8 " are not trimmed,
    // and "Int" is no short form. "byte" is unsigned (5), while "SBYTE" and "Char" are signed (1).
    Row const rows[] = {{"int8", 1},     {"SBYTE", 1},   {"Char", 1},       {"int16", 2},   {"Int32", 3},
                        {"INT64", 4},    {"uint8", 5},   {"byte", 5},       {"uChar", 5},   {"UInt16", 6},
                        {"uint32", 7},   {"uint64", 8},  {"float", 9},      {"Double", 10}, {"bool", 11},
                        {"BOOLEAN", 11}, {"string", 12}, {"ByteArray", 12}, {" int8", 0},   {"int8 ", 0},
                        {"", 0},         {"integer", 0}, {"Int", 0}};
    for (Row const& row : rows) {
        EXPECT_EQ(static_cast<unsigned>(arvolt::core::streamcore::GetTypeFromString(row.text)), row.code)
            << "'" << row.text << "'";
    }
}

TEST(BaseType, CompatibilityTable)
{
    // For each entry type (1..12), the access types admitted.
    std::vector<std::vector<unsigned>> const admitted = {
        {},        {1, 12},      {1, 2}, {1, 2, 3}, {1, 2, 3, 4}, {5},    {5, 6},
        {5, 6, 7}, {5, 6, 7, 8}, {9},    {9, 10},   {11},         {1, 12}};
    // Row 0 is a filler that makes the entry code the index. Admission goes one way: an Int32
    // entry (3) admits Int16 (2), but an Int16 entry does not admit Int32. Int8 and String admit
    // each other.
    for (unsigned entry = 1; entry <= 12; ++entry) {
        // Starts at 0 and goes past 12 because an access code without a type must give false, not
        // an exception.
        for (unsigned access = 0; access <= 14; ++access) {
            bool const expected =
                std::find(admitted[entry].begin(), admitted[entry].end(), access) != admitted[entry].end();
            EXPECT_EQ(arvolt::core::streamcore::TypesAreCompatible(code(entry), code(access)), expected)
                << entry << " through " << access;
        }
    }
    // As an entry type, 13 is merely incompatible, whereas 0 throws.
    EXPECT_FALSE(arvolt::core::streamcore::TypesAreCompatible(code(13), code(1)));
    try {
        arvolt::core::streamcore::TypesAreCompatible(code(0), code(1));
        FAIL() << "no exception";
    } catch (std::runtime_error const& e) {
        EXPECT_EQ(std::string(e.what()), "unhandled type");
    }
}

TEST(BaseType, ValueTypesMapToTheirCodes)
{
    // Plain char is a type of its own in C++, so Int8 is asked for with signed char.
    EXPECT_EQ(arvolt::core::streamcore::GetBaseType<signed char>(), BaseType::Int8);
    EXPECT_EQ(arvolt::core::streamcore::GetBaseType<short>(), BaseType::Int16);
    EXPECT_EQ(arvolt::core::streamcore::GetBaseType<int>(), BaseType::Int32);
    EXPECT_EQ(arvolt::core::streamcore::GetBaseType<long long>(), BaseType::Int64);
    EXPECT_EQ(arvolt::core::streamcore::GetBaseType<unsigned char>(), BaseType::UInt8);
    EXPECT_EQ(arvolt::core::streamcore::GetBaseType<unsigned short>(), BaseType::UInt16);
    EXPECT_EQ(arvolt::core::streamcore::GetBaseType<unsigned int>(), BaseType::UInt32);
    EXPECT_EQ(arvolt::core::streamcore::GetBaseType<unsigned long long>(), BaseType::UInt64);
    EXPECT_EQ(arvolt::core::streamcore::GetBaseType<float>(), BaseType::Float);
    EXPECT_EQ(arvolt::core::streamcore::GetBaseType<double>(), BaseType::Double);
    EXPECT_EQ(arvolt::core::streamcore::GetBaseType<bool>(), BaseType::Bool);
    EXPECT_EQ(arvolt::core::streamcore::GetBaseType<std::string>(), BaseType::String);
}
