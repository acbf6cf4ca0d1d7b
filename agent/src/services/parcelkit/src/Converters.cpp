/*
 * Converts received records into local stream objects. toAVType finds or builds the local type for
 * a type record, toAVStream binds a stream name to such a type, and toAVSample or mapToAVSample
 * fills a sample, handing each entry to parcelkit::decodeEntry. toAVSample relies on equal entry
 * positions and is strict, while mapToAVSample goes by entry names and accepts a partial match.
 */
#include "EntryCodec.h"

#include <arvolt/parcelkit/Converters.h>
#include <arvolt/streamcore/IStream.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>

#include <Poco/Timestamp.h>

#include <memory>
#include <stdexcept>

namespace arvolt {

using core::streamcore::Sample;
using core::streamcore::StreamType;
using core::streamcore::StreamTypeCollection;
using utils::Version;

namespace {

// Entries are compared by position, so the same names in another order make a different type. The
// count is checked first, which keeps record.entries[i] in range.
bool sameEntries(StreamType const& type, SampleTypeHelper const& record)
{
    if (type.GetNumEntries() != record.entries.size())
        return false;
    for (std::uint16_t i = 0; i < type.GetNumEntries(); ++i) {
        core::streamcore::SampleEntry const& entry = type.getEntry(i);
        SampleTypeEntryHelper const& other = record.entries[i];
        if (entry.name != other.name || static_cast<std::uint8_t>(entry.type) != other.type ||
            entry.initialSize != other.initialCount)
            return false;
    }
    return true;
}

Sample emptySample(SampleDataHelper const& record, StreamType* type)
{
    return Sample(type, Poco::Timestamp::fromUtcTime(record.utcTime));
}

} // namespace

StreamType* typeAtVersion(StreamTypeCollection const& collection, Version const& version)
{
    // Latest means the last object of the collection, or null when there is none. Any other
    // version is looked up in versions, whose index i must belong to objects[i].
    if (version == Version::Latest())
        return collection.objects.empty() ? nullptr : collection.objects.back();
    for (std::size_t i = 0; i < collection.versions.size(); ++i) {
        if (collection.versions[i] == version)
            return collection.objects[i];
    }
    return nullptr;
}

IStream* toAVStream(core::streamcore::StreamRepository& streams, StreamInfoHelper const& stream,
                    StreamType* type, bool create)
{
    if (IStream* found = streams.getPtr(stream.name)) {
        // Types are compared by address: an equal type held as another object is refused too.
        if (found->streamType() != type)
            throw std::runtime_error("Stream with incompatible type found: " + stream.name);
        return found;
    }
    if (!create)
        return nullptr;
    return streams.add(stream.name, new IStream(type));
}

IStream* mapToAVStream(core::streamcore::StreamRepository& streams, StreamInfoHelper const& stream)
{
    return streams.getPtr(stream.name);
}

StreamType* toAVType(core::streamcore::StreamTypeRepository& types, SampleTypeHelper const& record,
                     bool create)
{
    // The patch part is dropped, so a record of version 1.0.9 finds local version 1.0.0.
    Version const version(record.version.major, record.version.minor, 0);
    if (StreamTypeCollection* collection = types.GetPtr(record.name)) {
        StreamType* found = typeAtVersion(*collection, version);
        if (found && sameEntries(*found, record))
            return found;
    }
    if (!create)
        return nullptr;
    // Reached when the version is not there or its entries differ. Adding a version the collection
    // already has throws VersionedObjectAlreadyExistsException, so an existing type is not
    // altered.
    StreamTypeCollection* collection = types.Add(record.name);
    StreamType* type =
        collection->utils::VersionedCollection<StreamType>::Add(new StreamType(version, collection), version);
    for (auto const& entry : record.entries)
        type->Add(entry.name, static_cast<BaseType>(entry.type), entry.initialCount);
    return type;
}

Sample toAVSample(SampleDataHelper const& record, StreamType* type)
{
    Sample sample = emptySample(record, type);
    if (type->GetNumEntries() != record.entries.size())
        throw std::runtime_error("Different number of entries, type mismatch");
    for (std::uint16_t i = 0; i < record.entries.size(); ++i)
        parcelkit::decodeEntry(record.entries[i], sample, i);
    return sample;
}

Sample mapToAVSample(SampleDataHelper const& record, SampleTypeHelper const& typeRecord, StreamType* type)
{
    Sample sample = emptySample(record, type);
    bool matched = false;
    for (std::size_t i = 0; i < record.entries.size(); ++i) {
        // A failure drops this one entry and the loop goes on; entries not written keep the
        // initial values of the sample.
        try {
            if (i >= typeRecord.entries.size())
                throw std::out_of_range("entry record beyond the type record");
            // Position i in the record gives the name, and the name gives the local position: a
            // sender's entry 0 may land in local entry 2.
            std::uint16_t entry = sample.EntryId(typeRecord.entries[i].name);
            parcelkit::decodeEntry(record.entries[i], sample, entry);
            matched = true;
        } catch (std::exception const&) {
        }
    }
    if (!matched)
        throw std::runtime_error("No matching entries on sample");
    return sample;
}

} // namespace arvolt
