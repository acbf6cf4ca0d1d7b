#pragma once

#include "datadirectory/DataEntry.h"

#include <messages/app.pb.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>

namespace tgx {

// The files of one flat data directory: entry records "dataentry_<uuid>.proto", their payload
// "dataentry_<uuid>.bin" and sequence records "datasequence_<n>.proto".
class DataFilesHandler
{
public:
    explicit DataFilesHandler(std::string const& path);

    // Throws unless the directory the path reaches is the one it names itself, no symbolic link, and is
    // owned by root or by this user. "." components and trailing separators are taken off first, as
    // they would make the kernel follow a link in the last component. A missing path passes.
    static void requireOwnDirectory(std::string const& path, const char* source, int line);

    std::string const& getPath() const { return m_path; }
    std::uint64_t storageSpace() const;
    std::uint64_t freeDiskSpace() const;

    std::string protoPathForUuid(std::uint64_t uuid) const;
    std::string binaryPathForUuid(std::uint64_t uuid) const;
    std::string filePathForSequenceId(std::uint64_t sequenceNumber) const;

    void serializeDataEntry(tavrino::app::DataEntryReply const& proto) const;
    void serializeSequence(tavrino::app::SeqInfoMessage const& proto) const;
    tavrino::app::DataEntryReply deserializeDataEntry(std::uint64_t uuid) const;
    tavrino::app::SeqInfoMessage deserializeSequence(std::uint64_t sequenceNumber) const;

    void writeDataEntryBinary(DataEntry& entry, char const* data, std::uint32_t length,
                              std::uint64_t offset) const;
    std::unique_ptr<std::string> readDataEntryBinary(DataEntry const& entry, std::uint32_t maxCount,
                                                     std::uint64_t offset) const;

    // What one pass over the directory finds, by number: entry records, sequence records and payloads.
    struct Listing
    {
        std::set<std::uint64_t> uuids;
        std::set<std::uint64_t> seqIds;
        std::set<std::uint64_t> payloads;
    };
    Listing list() const;
    // As deserializeDataEntry(uuid), told by a listing whether the payload is there: no look for one.
    tavrino::app::DataEntryReply deserializeDataEntry(std::uint64_t uuid, bool payloadListed) const;

    std::set<std::uint64_t> getSerializedUuids() const;
    std::set<std::uint64_t> getSerializedSeqIds() const;
    void removeSerializedUuid(std::uint64_t uuid) const;
    void removeSerializedSeqId(std::uint64_t sequenceNumber) const;
    void removeAllSerializedUuidsAndSeqIds() const;

private:
    void setPayloadSize(tavrino::app::DataEntryReply& proto, std::uint64_t uuid, bool payloadThere) const;

    std::string m_path;
};

} // namespace tgx
