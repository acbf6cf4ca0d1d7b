#pragma once

#include <arvolt/packager/Records.h>
#include <arvolt/streamcore/Sample.h>

namespace arvolt {

class IStream;

namespace core {
namespace streamcore {
class StreamRepository;
class StreamTypeRepository;
class StreamType;
class StreamTypeCollection;
} // namespace streamcore
} // namespace core

namespace utils {
class Version;
}

// The local stream of the record's name; "Stream with incompatible type found: " for another type
// object; created (owned by the repository) when absent and create is set, else null.
IStream* toAVStream(core::streamcore::StreamRepository& streams, StreamInfoHelper const& stream,
                    core::streamcore::StreamType* type, bool create);
IStream* mapToAVStream(core::streamcore::StreamRepository& streams, StreamInfoHelper const& stream);
// The collection's type of that version, its newest for Version::Latest(); null when it has none.
core::streamcore::StreamType* typeAtVersion(core::streamcore::StreamTypeCollection const& collection,
                                            utils::Version const& version);
// The local type equal to the record, or with create a new one; else null.
core::streamcore::StreamType* toAVType(core::streamcore::StreamTypeRepository& types,
                                       SampleTypeHelper const& type, bool create);
// Entries by position; "Different number of entries, type mismatch".
core::streamcore::Sample toAVSample(SampleDataHelper const& sample, core::streamcore::StreamType* type);
// Entries by name; "No matching entries on sample" when none could be written.
core::streamcore::Sample mapToAVSample(SampleDataHelper const& sample, SampleTypeHelper const& typeRecord,
                                       core::streamcore::StreamType* type);

} // namespace arvolt
