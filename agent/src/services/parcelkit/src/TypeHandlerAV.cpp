/*
 * Builds the type record of a stream type, with entries in type order so that position i fits
 * entry i of an encoded sample. The type is also kept by address, so it must outlive any use of
 * that pointer.
 */
#include <arvolt/parcelkit/TypeHandlerAV.h>
#include <arvolt/streamcore/StreamType.h>

namespace arvolt {

namespace {

SampleTypeHelper describe(core::streamcore::StreamType const& type)
{
    SampleTypeHelper info;
    info.name = type.GetFullName();
    info.version = type.GetVersion();
    for (std::uint16_t i = 0; i < type.GetNumEntries(); ++i) {
        core::streamcore::SampleEntry const& entry = type.getEntry(i);
        info.entries.push_back({static_cast<std::uint8_t>(entry.type), 0, entry.initialSize, entry.name});
    }
    return info;
}

} // namespace

TypeHandlerAV::TypeHandlerAV(core::streamcore::StreamType const& type)
    : TypeHandler(describe(type)), streamType_(&type)
{
}

} // namespace arvolt
