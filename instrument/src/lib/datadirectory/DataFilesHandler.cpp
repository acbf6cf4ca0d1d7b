/*
 * Stores each entry as a protobuf record plus an optional binary payload, and each sequence as a
 * record, all in one flat directory where the file name carries the number. Records are serialized
 * in memory and replaced atomically, while payloads are written in place at an offset. Reading a
 * record back takes the entry's size from the payload file. Listing and bulk removal recognise
 * files by the same prefixes and extensions that build the paths, and removals first check who
 * owns the directory. Failures surface as exceptions whose type depends on the step that failed.
 */
#include "datadirectory/DataFilesHandler.h"

#include "tavutil/Assertion.h"
#include "tavutil/TavUtil.h"

#include <google/protobuf/stubs/logging.h>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace tgx {

namespace fs = std::filesystem;

namespace {

// Goes into the failure texts, together with the literal numbers passed to fail and failShort.
const char* const kSource = "src/lib/datadirectory/DataFilesHandler";
const std::string ENTRY_PREFIX = "dataentry_";
const std::string SEQUENCE_PREFIX = "datasequence_";
const std::string PROTO_EXTENSION = "proto";
const std::string BINARY_EXTENSION = "bin";

// The caller picks the exception type: here std::invalid_argument mostly marks a bad argument or a
// file that cannot be opened, and std::runtime_error a failed write, read or parse.
template <typename E> [[noreturn]] void fail(const char* expression, std::string const& message, int line)
{
    throw E(assertion::text(expression, message, kSource, line));
}

[[noreturn]] void failShort(const char* expression, int line)
{
    throw std::runtime_error(assertion::shortText(expression, kSource, line));
}

// The whole name as prefix, a digit run and "." extension (the listing patterns, e.g.
// ^dataentry_([0-9]+)\.proto$); the number saturates at the largest 64-bit value.
bool matchName(std::string const& name, std::string const& prefix, std::string const& extension,
               std::uint64_t& number)
{
    // The 2 stands for the dot and at least one digit: "dataentry_7.proto" has 10 + 2 + 5 = 17
    // characters, the shortest match. The check also keeps the subtraction below from wrapping.
    if (name.size() < prefix.size() + 2 + extension.size() || name.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    // For "dataentry_42.proto" this is 18 - 5 - 1 = 12, which leaves the digits at positions 10
    // and 11.
    const std::size_t dot = name.size() - extension.size() - 1;
    if (name[dot] != '.' || name.compare(dot + 1, extension.size(), extension) != 0 || dot == prefix.size()) {
        return false;
    }
    // Checked by hand because strtoull would also accept leading blanks and a sign.
    for (std::size_t i = prefix.size(); i < dot; ++i) {
        if (name[i] < '0' || name[i] > '9') {
            return false;
        }
    }
    errno = 0;
    // Parsing stops at the dot by itself, so the digits need not be copied out.
    number = std::strtoull(name.c_str() + prefix.size(), nullptr, 10);
    return true;
}

// Serializing to memory first means a message that cannot be serialized fails before any file is
// touched.
template <typename Message> std::string serialized(Message const& proto, std::string const& path)
{
    std::string bytes;
    if (!proto.SerializeToString(&bytes)) {
        fail<std::runtime_error>("proto.SerializeToOstream(&file)", "SerializeToOstream failed for " + path,
                                 95);
    }
    return bytes;
}

// The text followed by the cause errno names (a full disk, say), when there is one.
std::string withCause(std::string text, int error)
{
    return error != 0 ? text + ": " + std::strerror(error) : text;
}

void writeRecord(std::string const& path, std::string const& bytes)
{
    // Written whole or not at all, so that a crash keeps the old record readable.
    try {
        // Only std::system_error is translated, so callers see the same exception type as for a
        // file that cannot be opened. Anything else saveAtomic throws passes through unchanged.
        TavUtil::saveAtomic(path, bytes);
    } catch (const std::system_error& error) {
        fail<std::invalid_argument>("file.good()",
                                    withCause("Could not open file " + path, error.code().value()), 90);
    }
}

// Protobuf logs why a parse failed (a string field that is not UTF-8, say) on its own, a line per
// parse, beside the failure this code reports with the file. While a record is read on a thread its
// lines are kept for that report; every other line goes on to the handler that was there before.
thread_local std::string* t_protobufLines = nullptr;
// Protobuf's log handler is process-wide, so one thread may set this while another is logging;
// hence the atomic.
std::atomic<google::protobuf::LogHandler*> g_previousProtobufHandler{nullptr};

void keepOrPassProtobufLine(google::protobuf::LogLevel level, const char* filename, int line,
                            const std::string& message)
{
    // Several lines from one parse are joined, so "a" and "b" become "a; b" in the report.
    if (t_protobufLines != nullptr) {
        *t_protobufLines += (t_protobufLines->empty() ? "" : "; ") + message;
        return;
    }
    google::protobuf::LogHandler* const previous = g_previousProtobufHandler.load();
    // Without an earlier handler the line is dropped.
    if (previous != nullptr) {
        previous(level, filename, line, message);
    }
}

// Collects protobuf's log lines of the current thread for as long as the object lives. Do not nest
// two on one thread: the destructor clears the pointer and does not restore an outer one.
class ProtobufLinesKept
{
public:
    // Puts the handler back in front when someone set another since.
    explicit ProtobufLinesKept(std::string& lines)
    {
        google::protobuf::LogHandler* const previous =
            google::protobuf::SetLogHandler(&keepOrPassProtobufLine);
        // Storing our own handler as the previous one would make keepOrPassProtobufLine call
        // itself without end on the second record read.
        if (previous != &keepOrPassProtobufLine) {
            g_previousProtobufHandler = previous;
        }
        t_protobufLines = &lines;
    }
    // The handler itself stays installed; with the pointer cleared it just forwards this thread's
    // lines.
    ~ProtobufLinesKept() { t_protobufLines = nullptr; }
    ProtobufLinesKept(const ProtobufLinesKept&) = delete;
    ProtobufLinesKept& operator=(const ProtobufLinesKept&) = delete;
};

// Reads one whole record. A file that cannot be opened gives std::invalid_argument and one that
// does not parse gives std::runtime_error, so a caller can tell the two apart.
template <typename Message> Message readRecord(std::string const& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file.good()) {
        fail<std::invalid_argument>("file.good()", "Could not open file " + path, 110);
    }
    Message proto;
    std::string reason;
    bool parsed = false;
    {
        // The inner scope limits the collecting to the parse, so lines logged afterwards reach the
        // earlier handler again.
        ProtobufLinesKept kept(reason);
        parsed = proto.ParseFromIstream(&file);
    }
    if (!parsed) {
        fail<std::runtime_error>(
            "proto.ParseFromIstream(&file)",
            "ParseFromIstream failed for " + path + (reason.empty() ? "" : ": " + reason), 113);
    }
    return proto;
}

} // namespace

DataFilesHandler::DataFilesHandler(std::string const& path) : m_path(path)
{
    // Only existence is checked; a missing directory is reported, not created.
    if (!fs::exists(path)) {
        fail<std::invalid_argument>("fs::exists(path)", "Given path: " + path + " does not exist", 60);
    }
}

// Throws unless the path names a directory entry that is no symbolic link and belongs to root or
// the effective user. The removals call it first because they would otherwise delete files in
// whatever place a link leads to.
void DataFilesHandler::requireOwnDirectory(std::string const& path, const char* source, int line)
{
    std::string named = fs::path(path).lexically_normal().string();
    // lstat follows a link when the path ends in a slash, which would hide it. "/a/b/../c/"
    // becomes "/a/c/" and then "/a/c"; the size test keeps "/" itself.
    while (named.size() > 1 && named.back() == '/') {
        named.pop_back();
    }
    struct stat own = {};
    struct stat reached = {};
    const bool ownThere = ::lstat(named.c_str(), &own) == 0;
    const bool reachedThere = ::stat(path.c_str(), &reached) == 0;
    // With nothing at either path there is nothing to guard, so a directory yet to be created
    // passes.
    if (!ownThere && !reachedThere) {
        return;
    }
    // A link before ".." takes the path elsewhere than its lexical form names.
    const bool elsewhere =
        ownThere != reachedThere || own.st_dev != reached.st_dev || own.st_ino != reached.st_ino;
    // Device and inode together identify a file, so a difference means the two spellings lead to
    // different places. A link as last component fails here as well, since lstat sees the link and
    // stat its target.
    if (elsewhere || S_ISLNK(own.st_mode) || (own.st_uid != 0 && own.st_uid != ::geteuid())) {
        throw std::invalid_argument(
            assertion::text("not (isLinkOrForeign(path))",
                            "Data directory path is a symbolic link or has a foreign owner", source, line));
    }
}

std::uint64_t DataFilesHandler::storageSpace() const
{
    struct statvfs info = {};
    if (::statvfs(m_path.c_str(), &info) != 0) {
        return 0;
    }
    // Leaves out the blocks reserved for privileged users: with 1000 blocks, 100 free and 50
    // available, 1000 - 50 = 950 blocks count. The cast makes the arithmetic 64-bit where the
    // block counts are narrower.
    return (static_cast<std::uint64_t>(info.f_blocks) - (info.f_bfree - info.f_bavail)) * info.f_bsize;
}

std::uint64_t DataFilesHandler::freeDiskSpace() const
{
    struct statvfs info = {};
    if (::statvfs(m_path.c_str(), &info) != 0) {
        return 0;
    }
    // Uses the available blocks, not the free ones, so the reserve is not promised to an ordinary
    // process. A failed query above answers 0, the same as a full disk.
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_bsize;
}

// Uuid 7 under "/sdcard" gives "/sdcard/dataentry_7.proto". The three path builders must stay in
// step with matchName, or list would no longer find what was written.
std::string DataFilesHandler::protoPathForUuid(std::uint64_t uuid) const
{
    return (fs::path(m_path) / (ENTRY_PREFIX + std::to_string(uuid) + "." + PROTO_EXTENSION)).string();
}

std::string DataFilesHandler::binaryPathForUuid(std::uint64_t uuid) const
{
    return (fs::path(m_path) / (ENTRY_PREFIX + std::to_string(uuid) + "." + BINARY_EXTENSION)).string();
}

std::string DataFilesHandler::filePathForSequenceId(std::uint64_t sequenceNumber) const
{
    return (fs::path(m_path) / (SEQUENCE_PREFIX + std::to_string(sequenceNumber) + "." + PROTO_EXTENSION))
        .string();
}

// The uuid inside the message decides the file name, so it must be set before the call; an
// existing record with that uuid is replaced.
void DataFilesHandler::serializeDataEntry(tavrino::app::DataEntryReply const& proto) const
{
    const std::string path = protoPathForUuid(proto.uuid());
    writeRecord(path, serialized(proto, path));
}

void DataFilesHandler::serializeSequence(tavrino::app::SeqInfoMessage const& proto) const
{
    const std::string path = filePathForSequenceId(proto.sequence_number());
    writeRecord(path, serialized(proto, path));
}

tavrino::app::DataEntryReply DataFilesHandler::deserializeDataEntry(std::uint64_t uuid) const
{
    tavrino::app::DataEntryReply proto = readRecord<tavrino::app::DataEntryReply>(protoPathForUuid(uuid));
    std::error_code error;
    // The error code overload makes a failed existence check count as no payload instead of
    // throwing.
    setPayloadSize(proto, uuid, fs::exists(binaryPathForUuid(uuid), error));
    return proto;
}

// Spares an existence query per entry when the caller already holds a Listing. If a listed payload
// has vanished since, measuring it throws.
tavrino::app::DataEntryReply DataFilesHandler::deserializeDataEntry(std::uint64_t uuid,
                                                                    bool payloadListed) const
{
    tavrino::app::DataEntryReply proto = readRecord<tavrino::app::DataEntryReply>(protoPathForUuid(uuid));
    setPayloadSize(proto, uuid, payloadListed);
    return proto;
}

// The payload file decides the size, and the value stored in the record is overwritten, so a
// record written before the last append still reads back with the right length.
void DataFilesHandler::setPayloadSize(tavrino::app::DataEntryReply& proto, std::uint64_t uuid,
                                      bool payloadThere) const
{
    // A payload that is there but cannot be measured would read as empty: the entry is not trusted.
    proto.set_size(payloadThere ? fs::file_size(binaryPathForUuid(uuid)) : 0);
}

tavrino::app::SeqInfoMessage DataFilesHandler::deserializeSequence(std::uint64_t sequenceNumber) const
{
    return readRecord<tavrino::app::SeqInfoMessage>(filePathForSequenceId(sequenceNumber));
}

// Changes the payload file and the size of the entry in memory; the record on disk stays as it was
// until serializeDataEntry is called.
void DataFilesHandler::writeDataEntryBinary(DataEntry& entry, char const* data, std::uint32_t length,
                                            std::uint64_t offset) const
{
    if (data == nullptr) {
        fail<std::invalid_argument>("data", "Data must not be null", 160);
    }
    const std::string path = binaryPathForUuid(entry.getProto().uuid());
    std::ios::openmode mode = std::ios::in | std::ios::out | std::ios::binary;
    // Offset 0 starts the payload afresh and creates the file if needed; any other offset needs an
    // existing file. Writing 100 bytes at 0 and 50 at 100 gives 150, and then 10 bytes at 0 cut it
    // to 10.
    if (offset == 0) {
        mode |= std::ios::trunc;
    }
    {
        // Streams do not say why they failed, so errno is cleared first to keep a stale cause out
        // of the message.
        errno = 0;
        std::fstream file(path, mode);
        if (!file.good()) {
            fail<std::invalid_argument>("file.good()", withCause("Could not open file " + path, errno), 168);
        }
        file.seekp(static_cast<std::streamoff>(offset), std::ios::beg);
        if (!file.good()) {
            fail<std::runtime_error>(
                "file.good()",
                "Jumping to offset " + std::to_string(offset) + " in file " + path + " did not work", 171);
        }
        errno = 0;
        file.write(data, length);
        // Flushing brings buffered bytes to the system now, so a full disk shows up in the check
        // below and not unnoticed in the destructor.
        file.flush();
        if (!file.good()) {
            fail<std::runtime_error>(
                "file.good()", withCause("Writing to file " + path + " did not work properly", errno), 174);
        }
    }
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    // The bytes are written; a failed length query must not make the entry look empty.
    entry.setSize(!error ? static_cast<std::uint64_t>(size) : std::max(entry.size(), offset + length));
}

std::unique_ptr<std::string> DataFilesHandler::readDataEntryBinary(DataEntry const& entry,
                                                                   std::uint32_t maxCount,
                                                                   std::uint64_t offset) const
{
    // Also rejects every read of an empty entry, so the count below is at least 1.
    if (!(offset < entry.size())) {
        fail<std::invalid_argument>("offset < entry.size()",
                                    "The given offset = " + std::to_string(offset) +
                                        " must be smaller than the size of the requested data (" +
                                        std::to_string(entry.size()) + ")",
                                    185);
    }
    std::ifstream file(binaryPathForUuid(entry.getProto().uuid()), std::ios::binary);
    if (!file.good()) {
        fail<std::invalid_argument>("file.good()", "Opening file did not work", 188);
    }
    file.seekg(static_cast<std::streamoff>(offset), std::ios::beg);
    if (!file.good()) {
        fail<std::logic_error>("file.good()", "Jumping to offset in file did not work", 191);
    }
    const std::uint64_t left = entry.size() - offset;
    // A maxCount of 0 means everything that is left. With size 1000 and offset 900, a maxCount of
    // 200 gives 100 bytes and one of 40 gives 40.
    const std::uint64_t count = maxCount != 0 && maxCount < left ? maxCount : left;
    auto bytes = std::make_unique<std::string>(static_cast<std::size_t>(count), '\0');
    file.read(bytes->data(), static_cast<std::streamsize>(count));
    // Reading exactly up to the end does not set the end-of-file flag, so this fails only when the
    // file is shorter than the entry claims or the read breaks.
    if (!file.good()) {
        fail<std::runtime_error>("file.good()", "Reading file did not work properly", 197);
    }
    return bytes;
}

// Sorts the directory into records, sequences and payloads in one pass and ignores other names.
// Payloads have their own set, so one without a record can be noticed by comparing it with the
// uuids.
DataFilesHandler::Listing DataFilesHandler::list() const
{
    Listing listing;
    for (const auto& item : fs::directory_iterator(m_path)) {
        const std::string name = item.path().filename().string();
        std::uint64_t number = 0;
        if (matchName(name, ENTRY_PREFIX, PROTO_EXTENSION, number)) {
            listing.uuids.insert(number);
        } else if (matchName(name, SEQUENCE_PREFIX, PROTO_EXTENSION, number)) {
            listing.seqIds.insert(number);
        } else if (matchName(name, ENTRY_PREFIX, BINARY_EXTENSION, number)) {
            listing.payloads.insert(number);
        }
    }
    return listing;
}

// Scans the whole directory on each call; use list when more than one of the sets is needed.
std::set<std::uint64_t> DataFilesHandler::getSerializedUuids() const
{
    return list().uuids;
}

std::set<std::uint64_t> DataFilesHandler::getSerializedSeqIds() const
{
    return list().seqIds;
}

// Removes the record before the payload, so an interruption between the two can leave a payload
// without a record but not a record that has lost its data. A missing record is a failure, and the
// payload is then left alone.
void DataFilesHandler::removeSerializedUuid(std::uint64_t uuid) const
{
    requireOwnDirectory(m_path, kSource, 228);
    const std::string protoFileName = protoPathForUuid(uuid);
    if (!(fs::exists(protoFileName) && fs::remove(protoFileName))) {
        failShort("fs::exists(protoFileName) && fs::remove(protoFileName)", 230);
    }
    const std::string binFileName = binaryPathForUuid(uuid);
    // An entry without a payload is normal, so only a payload that exists and is not removed
    // counts as a failure.
    if (fs::exists(binFileName) && !fs::remove(binFileName)) {
        failShort("fs::remove(binFileName)", 234);
    }
}

// Removes just the sequence's record; entries that carry its number keep their files.
void DataFilesHandler::removeSerializedSeqId(std::uint64_t sequenceNumber) const
{
    requireOwnDirectory(m_path, kSource, 240);
    const std::string protoFileName = filePathForSequenceId(sequenceNumber);
    if (!(fs::exists(protoFileName) && fs::remove(protoFileName))) {
        failShort("fs::exists(protoFileName) && fs::remove(protoFileName)", 242);
    }
}

void DataFilesHandler::removeAllSerializedUuidsAndSeqIds() const
{
    requireOwnDirectory(m_path, kSource, 247);
    bool successful = true;
    for (const auto& item : fs::directory_iterator(m_path)) {
        const std::string name = item.path().filename().string();
        std::uint64_t number = 0;
        // Files that do not match the naming patterns survive, so the directory may hold other
        // content.
        if (matchName(name, ENTRY_PREFIX, PROTO_EXTENSION, number) ||
            matchName(name, ENTRY_PREFIX, BINARY_EXTENSION, number) ||
            matchName(name, SEQUENCE_PREFIX, PROTO_EXTENSION, number)) {
            // A file already gone by now only marks the run as failed, and the loop goes on to the
            // rest. Other errors throw from fs::remove and end the loop at once.
            if (!fs::remove(item.path())) {
                successful = false;
            }
        }
    }
    if (!successful) {
        failShort("successful", 260);
    }
}

} // namespace tgx
