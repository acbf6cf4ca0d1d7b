/*
 * Defines the records that packages are written from and read into: two packed headers, the shapes
 * and the samples. Samples name their stream by position and streams name their type by position,
 * so the order of those lists is part of the data.
 */
#pragma once

#include <arvolt/utils/Version.h>

#include <cstdint>
#include <string>
#include <vector>

namespace arvolt {

#pragma pack(push, 1)
// The header of a Parcelwire package: 51 fixed bytes, then the extension length and the extension.
struct Parcelwire_V0
{
    // Written in little-endian order as the bytes 0E 0C, the same two that ObserverHeader spells
    // out as an array.
    std::uint16_t lead = 0x0C0E;
    std::uint8_t version = 1;
    std::uint8_t senderEndpoint[16] = {};
    std::uint8_t secondId[16] = {};
    std::uint8_t reserved1[4] = {};
    std::uint32_t packageCounter = 0; // bytes 39 to 42
    std::uint8_t reserved2[8] = {};
    std::uint16_t extensionLength = 0;
    std::uint8_t* extension = nullptr; // owned

    Parcelwire_V0() = default;
    Parcelwire_V0(Parcelwire_V0 const& other);
    Parcelwire_V0& operator=(Parcelwire_V0 const& other);
    ~Parcelwire_V0();
};

// The 67-byte header of aggregation packages.
struct ObserverHeader
{
    std::uint8_t lead[2] = {0x0E, 0x0C};
    std::uint8_t reserved = 0;
    std::uint8_t deviceUuid[16] = {};
    std::uint8_t sessionUuid[16] = {};
    std::uint32_t sessionOrderId = 0;
    std::uint32_t packageCounter = 0;
    std::int64_t sessionStartTime = 0;
    std::uint8_t contractUuid[16] = {};
};
#pragma pack(pop)

// 2 + 1 + 16 + 16 + 4 + 4 + 8 + 16 = 67; without the packing, alignment could add padding.
static_assert(sizeof(ObserverHeader) == 67, "the observer header has 67 bytes");

// The bytes hold count values of size bytes: count 3 and size 4 need exactly 12 bytes, or
// writeSamples throws.
struct SampleDataEntryHelper
{
    std::uint32_t count = 0;
    std::uint32_t size = 0;
    std::uint16_t type = 0; // BaseType code
    std::vector<char> bytes;
};

struct SampleDataHelper
{
    std::uint16_t streamIndex = 0; // set by the cache
    std::int64_t utcTime = 0;      // 100 ns units since 1582-10-15
    std::vector<SampleDataEntryHelper> entries;
};

struct SampleTypeEntryHelper
{
    std::uint8_t type = 0;
    std::uint8_t field = 0;
    std::uint32_t initialCount = 0;
    std::string name;
};

struct SampleTypeHelper
{
    std::string name;
    std::vector<SampleTypeEntryHelper> entries;
    utils::Version version;
};

struct StreamInfoHelper
{
    std::string name;
    // Position in SampleDataShapeHelper::types; toShapes refuses one beyond the end.
    std::uint16_t typeIndex = 0;
};

struct SampleDataShapeHelper
{
    std::vector<SampleTypeHelper> types;
    std::vector<StreamInfoHelper> streams;
};

} // namespace arvolt
