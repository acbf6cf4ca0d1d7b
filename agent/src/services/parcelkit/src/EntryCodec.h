#pragma once

#include <arvolt/packager/Records.h>
#include <arvolt/streamcore/BaseType.h>
#include <arvolt/streamcore/Sample.h>

namespace arvolt {
namespace parcelkit {

// Entry i of the sample as one entry record: little-endian elements of natural width, a String as
// its bytes with element size 1.
SampleDataEntryHelper encodeEntry(core::streamcore::Sample const& sample, std::uint16_t entry, BaseType type);
// Writes the record into entry j; a record of count 0 or an unknown BaseType writes nothing.
void decodeEntry(SampleDataEntryHelper const& record, core::streamcore::Sample& sample, std::uint16_t entry);

} // namespace parcelkit
} // namespace arvolt
