/*
 * Keeps an index of data entries and their sequences in memory and their records in files, which
 * m_filesHandler reads and writes. The constructor starts init() on its own thread; it loads
 * sequences, then entries, and deletes what belongs to no persistent sequence. Later, adding or
 * deleting an entry touches the files first and the index second, so a failure leaves the index as
 * it was. The recursive m_mutex lets public methods call each other while holding it.
 * requireValid() turns operations away while the directory is unusable or being formatted. Some
 * methods throw on failure, others log and return false.
 */
#include "datadirectory/DataDirectory.h"

#include "datadirectory/Formatter.h"
#include "tavrinolog/TavrinoLogger.h"
#include "tavutil/Assertion.h"
#include "tavutil/TavUtil.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <stdexcept>

namespace tgx {

namespace fs = std::filesystem;
using namespace tavrinoLogger;

namespace {

const char* const kSource = "src/lib/datadirectory/DataDirectory";

// Throws the message as the exception type the caller names. Being [[noreturn]], it can end a
// function that has to return a value, as in createDataDirPath().
template <typename E> [[noreturn]] void fail(const char* expression, std::string const& message, int line)
{
    throw E(assertion::text(expression, message, kSource, line));
}

std::string const kInvalidPath = "Data directory path is invalid";

} // namespace

DataDirectory::DataDirectory(std::string path, TavrinoLogger& logger, bool wait)
    : m_path(std::move(path)), m_logger(logger)
{
    // No std::exception leaves the constructor. After a failed check the object exists without a
    // files handler, and isDirectoryPathValid() tells the caller so.
    try {
        // A link or a foreign directory would let someone else choose what the scan deletes.
        DataFilesHandler::requireOwnDirectory(m_path, kSource, 47);
        // The handler and the flag must be set before the thread starts: init() uses the handler,
        // and the deletions it makes go through requireValid().
        m_filesHandler = std::make_unique<DataFilesHandler>(m_path);
        m_isValid = true;
        m_initFuture = std::async(std::launch::async, [this] {
            TavUtil::setCurrentThreadName("InitDataDir");
            init();
            m_logger.log(INFO, "InitializeDataDirectory", "Finished initializing the data directory");
        });
        // Without waiting, an exception from init() stays in the future until
        // waitForInitialization() is called, at the latest by the destructor.
        if (wait) {
            waitForInitialization();
        }
    } catch (const std::exception& error) {
        m_logger.log(ERROR, "DataDirectory", "Exception occurred: %s", error.what());
    }
}

// The thread works on the members of this object, so it has to end before they are destroyed. Its
// exceptions are caught here, as one leaving a destructor would end the program.
DataDirectory::~DataDirectory()
{
    try {
        waitForInitialization();
    } catch (const std::exception& error) {
        m_logger.log(WARN, "~DataDirectory", "Caught exception: %s", error.what());
    } catch (...) {
        m_logger.log(WARN, "~DataDirectory", "Caught unknown exception");
    }
}

// Returns the wished path if it exists or can be created, otherwise DEFAULT_PATH, creating that if
// needed. The caller must use the returned path, since it may differ from the one passed in.
// Throws when neither can be had.
std::string DataDirectory::createDataDirPath(std::string path)
{
    std::error_code error;
    if (fs::exists(path, error)) {
        return path;
    }
    try {
        // Both a false result and an exception lead on to the default path, which is why the
        // handler below is empty.
        if (fs::create_directories(path)) {
            return path;
        }
    } catch (const std::exception&) {
    }
    std::fprintf(stderr, "createDataDirPath: %s is not usable, using %s\n", path.c_str(), DEFAULT_PATH);
    if (fs::exists(DEFAULT_PATH) || fs::create_directories(DEFAULT_PATH)) {
        return DEFAULT_PATH;
    }
    fail<std::runtime_error>("fs::exists(DEFAULT_PATH) || fs::create_directories(DEFAULT_PATH)",
                             "None of available paths are accessible", 88);
}

// The first caller takes the future and gets the exception of init(), if there was one; later
// calls find no valid future and return at once. A caller that comes during the wait blocks on
// m_initMutex until initialization has ended.
void DataDirectory::waitForInitialization()
{
    std::lock_guard<std::mutex> lock(m_initMutex);
    if (m_initFuture.valid()) {
        std::future<void> future = std::move(m_initFuture);
        future.get();
    }
}

// Rebuilds the index from the files. The order counts: initUuids() judges entries by the sequences
// loaded before it, and deleteEmptySequences() needs the set of used sequences that it fills. The
// lock is held throughout, so methods that take it do not see a half-loaded index.
void DataDirectory::init()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // The scan deletes files: through a link it would delete someone else's.
    DataFilesHandler::requireOwnDirectory(m_path, kSource, 101);
    m_entries.clear();
    m_sequences.clear();
    m_unreadableSequences.clear();
    std::set<std::uint64_t> nonPersistent;
    // One listing serves both passes: the sequence pass removes no entry file, as no entry is known yet.
    const DataFilesHandler::Listing listing = m_filesHandler->list();
    initSequences(listing.seqIds, nonPersistent);
    std::set<std::uint64_t> used;
    initUuids(listing, used, nonPersistent);
    deleteEmptySequences(used);
    // Takes the listed uuids, not the loaded ones, so the counter also passes entries that were
    // unreadable or just deleted. With 3 and 7 on disk and 7 deleted, the next entry still gets 8.
    setLastUuidToHighest(listing.uuids);
    if (!m_sequences.empty()) {
        synchroniseNameConstructor();
    }
}

void DataDirectory::initSequences(std::set<std::uint64_t> const& seqIds,
                                  std::set<std::uint64_t>& nonPersistent)
{
    for (const std::uint64_t n : seqIds) {
        std::unique_ptr<DataSequence> sequence;
        try {
            sequence = std::make_unique<DataSequence>(m_filesHandler->deserializeSequence(n));
        } catch (const std::exception& error) {
            // As an unreadable entry record: the record and its entries' files stay, none is loaded.
            m_logger.log(WARN, "initSequences", "Got exception: %s. Ill-formed sequence %llu, ignored ...",
                         error.what(), static_cast<unsigned long long>(n));
            // Remembered so that initUuids() leaves the entries of this sequence alone and
            // addSequence() refuses the number, which would otherwise overwrite the record.
            m_unreadableSequences.insert(n);
            DataSequence::reserveNumber(n);
            continue;
        }
        // Asked before the sequence is moved into the map, since the local object must not be
        // relied on afterwards.
        const bool persistent = isPersistent(*sequence);
        m_sequences.emplace(n, std::move(*sequence));
        if (!persistent) {
            m_logger.log(INFO, "initSequences", "No persistent sequence %llu, deleting ...",
                         static_cast<unsigned long long>(n));
            // The sequence had to enter m_sequences first, because deleteSequence() throws for an
            // unknown number. No entries are loaded yet, so this removes just the record; the set
            // of non-persistent numbers tells initUuids() to delete the entries.
            deleteSequence(n);
            nonPersistent.insert(n);
        }
    }
}

// Sorts each entry by its sequence: unreadable sequence, the files stay and nothing is loaded;
// known sequence, the entry is kept and the sequence marked as used; otherwise the entry is
// deleted. An exception costs one entry and the loop goes on with the next.
void DataDirectory::initUuids(DataFilesHandler::Listing const& listing, std::set<std::uint64_t>& used,
                              std::set<std::uint64_t> const& nonPersistent)
{
    for (const std::uint64_t u : listing.uuids) {
        try {
            DataEntry entry(m_filesHandler->deserializeDataEntry(u, listing.payloads.count(u) != 0));
            const std::uint64_t s = entry.seqNr();
            if (m_unreadableSequences.count(s) != 0) {
                continue;
            }
            // Indexed even if it is about to go, as deleteEntry() accepts just uuids found in
            // m_entries.
            m_entries[u] = std::move(entry);
            if (m_sequences.count(s) != 0) {
                used.insert(s);
                continue;
            }
            // The two cases differ in the log record alone: a discarded sequence is expected, an
            // unknown one deserves a warning. The entry is deleted in both.
            if (nonPersistent.count(s) != 0) {
                m_logger.log(INFO, "initUuids",
                             "Entry %llu had not persistent sequence id %llu, delete entry ...",
                             static_cast<unsigned long long>(u), static_cast<unsigned long long>(s));
            } else {
                m_logger.log(WARN, "initUuids", "Entry %llu has invalid sequence id %llu, ignored ...",
                             static_cast<unsigned long long>(u), static_cast<unsigned long long>(s));
            }
            deleteEntry(u);
        } catch (const std::exception& error) {
            m_logger.log(WARN, "initUuids", "Got exception: %s. Ill-formed entry %llu, ignored ...",
                         error.what(), static_cast<unsigned long long>(u));
        }
    }
}

void DataDirectory::deleteEmptySequences(std::set<std::uint64_t> const& used)
{
    // The numbers are copied first because deleteSequence() erases from m_sequences, which would
    // invalidate the iterator of a loop over the map.
    std::vector<std::uint64_t> keys;
    for (auto const& sequence : m_sequences) {
        keys.push_back(sequence.first);
    }
    for (const std::uint64_t k : keys) {
        if (used.count(k) == 0) {
            m_logger.log(WARN, "deleteEmptySequences", "Removing empty sequence %llu ...",
                         static_cast<unsigned long long>(k));
            deleteSequence(k);
        }
    }
}

// Moves the name generator past names already in use. It looks for the current name from the
// highest number down, steps on, then follows the later sequences and steps again at each match.
// If the names run A, B, C and sequences 4, 5 and 6 are called A, B and X, a generator at A
// matches 4, moves to B, matches 5 and ends at C.
void DataDirectory::synchroniseNameConstructor()
{
    SequenceNameConstructor& names = DataSequence::getSequenceNameConstructor();
    auto equal = m_sequences.rend();
    for (auto it = m_sequences.rbegin(); it != m_sequences.rend(); ++it) {
        if (it->second.getProto().name() == names.getSequenceName()) {
            equal = it;
            break;
        }
    }
    // Nobody uses the current name, so it is free and the generator stays where it is.
    if (equal == m_sequences.rend()) {
        return;
    }
    names.incrementSequence();
    // The base of a reverse iterator is the element after the one it shows.
    for (auto it = equal.base(); it != m_sequences.end(); ++it) {
        if (it->second.getProto().name() == names.getSequenceName()) {
            names.incrementSequence();
        }
    }
}

// Formats the storage and loads the index anew, holding the lock all the time. The default path is
// formatted as the SD card, any other path as a directory. The flag is cleared on both ways out,
// since leaving it set would make requireValid() refuse all later calls.
void DataDirectory::formatAndReInit()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_isFormatting = true;
    try {
        if (m_path == DEFAULT_PATH) {
            formatter::formatSdCard(m_logger);
        } else {
            formatter::formatPath(m_logger, m_path);
        }
        // The handler is missing if the constructor failed its check; a successful format then
        // makes the object usable after all.
        if (!m_filesHandler) {
            m_filesHandler = std::make_unique<DataFilesHandler>(m_path);
            m_isValid = true;
        }
        init();
    } catch (...) {
        m_isFormatting = false;
        throw;
    }
    m_isFormatting = false;
}

// Takes no lock, so the answer does not have to wait for a running format or scan.
bool DataDirectory::isDirectoryPathValid() const
{
    return m_isValid && !m_isFormatting;
}

// m_isValid is set after the handler has been created, so passing this check also means that
// m_filesHandler may be used.
void DataDirectory::requireValid() const
{
    if (!isDirectoryPathValid()) {
        fail<std::logic_error>("isDirectoryPathValid()", kInvalidPath, 140);
    }
}

bool DataDirectory::isPersistent(DataSequence const& sequence) const
{
    return !sequence.getProto().do_not_persist();
}

// Returns false so that a handler can log and leave with one statement.
bool DataDirectory::caught(const char* function, std::exception const& error)
{
    m_logger.log(ERROR, function, "Got exception: %s", error.what());
    return false;
}

std::uint64_t DataDirectory::storageSpace()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    requireValid();
    return m_filesHandler->storageSpace();
}

std::uint64_t DataDirectory::freeDiskSpace()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    requireValid();
    return m_filesHandler->freeDiskSpace();
}

void DataDirectory::fillFilesystem(tavrino::system::Filesystem& filesystem)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Checked here and not through requireValid(), because callers of this method get a
    // std::runtime_error instead of a std::logic_error.
    if (!isDirectoryPathValid()) {
        fail<std::runtime_error>("isDirectoryPathValid()", kInvalidPath, 171);
    }
    filesystem.set_mount_point(m_path);
    filesystem.set_purpose(tavrino::system::Filesystem::USER_DATA);
    filesystem.set_storage_capacity(storageSpace());
    filesystem.set_storage_free(freeDiskSpace());
}

std::size_t DataDirectory::size()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_entries.size();
}

// Adds up the sizes held in the index; the files are not looked at.
std::size_t DataDirectory::dataSize()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::size_t total = 0;
    for (auto const& entry : m_entries) {
        total += static_cast<std::size_t>(entry.second.size());
    }
    return total;
}

std::uint64_t DataDirectory::getLastUuid()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_lastUuid;
}

// The next addEntry() searches from 1 upwards again and skips uuids still in use, so stored
// entries are not overwritten.
void DataDirectory::resetUuidCounter()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_lastUuid = 0;
}

// The set is sorted, so its last element is the highest. An empty set leaves the counter
// unchanged, and a highest uuid of 0 still sets it to 1.
void DataDirectory::setLastUuidToHighest(std::set<std::uint64_t> const& uuids)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!uuids.empty()) {
        m_lastUuid = std::max<std::uint64_t>(*uuids.rbegin(), 1);
    }
}

bool DataDirectory::uuidExists(std::uint64_t uuid)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_entries.count(uuid) != 0;
}

// The new sequence brings its own number, read before the move. The returned reference points into
// m_sequences and must not be used once that sequence is deleted.
DataSequence& DataDirectory::createSequence()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    requireValid();
    DataSequence sequence;
    const std::uint64_t number = sequence.seqNr();
    auto rv = m_sequences.emplace(number, std::move(sequence));
    if (!rv.second) {
        fail<std::logic_error>("rv.second", "should be a newly created element", 238);
    }
    try {
        // The sequence has to be in the map already, as storeSequence() refuses one that is not
        // part of the directory; a failed write takes it out again.
        storeSequence(rv.first->second);
    } catch (const std::exception& error) {
        // A sequence whose record is not on disk does not exist.
        m_sequences.erase(rv.first);
        m_logger.log(ERROR, "createSequence", "Got exception: %s", error.what());
        throw;
    }
    m_logger.log(INFO, "createSequence", "created new data sequence: %llu with name: %s",
                 static_cast<unsigned long long>(number), rv.first->second.getProto().name().c_str());
    return rv.first->second;
}

void DataDirectory::addSequence(DataSequence&& sequence)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    requireValid();
    const std::uint64_t number = sequence.seqNr();
    // A number whose record could not be read counts as taken too, so that the record on disk is
    // not replaced.
    if (checkSequenceId(number) || m_unreadableSequences.count(number) != 0) {
        fail<std::invalid_argument>(
            "not (checkSequenceId(seq.seqNr()))",
            "A sequence with this number (" + std::to_string(number) + ") does already exist", 252);
    }
    auto res = m_sequences.emplace(number, sequence);
    if (!res.second) {
        fail<std::logic_error>("res.second", "should be a newly created element", 256);
    }
    writeSequence(res.first->second);
}

// The variant for callers that want a result instead of an exception: failures of storeSequence()
// are logged and become false.
bool DataDirectory::writeSequence(DataSequence const& sequence)
{
    try {
        storeSequence(sequence);
        return true;
    } catch (const std::exception& error) {
        return caught("writeSequence", error);
    }
}

void DataDirectory::storeSequence(DataSequence const& sequence)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    requireValid();
    if (!checkSequenceId(sequence.seqNr())) {
        fail<std::invalid_argument>("checkSequenceId(dataSequence.seqNr())",
                                    "Data sequence is not part of directory", 266);
    }
    m_filesHandler->serializeSequence(sequence.getProto());
}

bool DataDirectory::checkSequenceId(std::uint64_t number) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_sequences.count(number) != 0;
}

// Shares the lookup of the const overload. Casting const away is allowed because this object
// itself is not const. The lock ends with the call and does not cover later use of the reference.
DataSequence& DataDirectory::getSequenceForId(std::uint64_t number)
{
    return const_cast<DataSequence&>(static_cast<DataDirectory const&>(*this).getSequenceForId(number));
}

DataSequence const& DataDirectory::getSequenceForId(std::uint64_t number) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto it = m_sequences.find(number);
    if (it == m_sequences.end()) {
        fail<std::invalid_argument>("not (it == m_sequences.end())",
                                    "Unknown sequence id " + std::to_string(number), 290);
    }
    return it->second;
}

// The bound is exclusive: with sequences 2, 5 and 9, after = 5 gives 9 alone and after = 0 gives
// all three. The filter runs under the lock, so it may look into m_sequences itself.
std::set<std::uint64_t> DataDirectory::getSeqNumsImpl(std::uint64_t after,
                                                      std::function<bool(std::uint64_t)> const& accept)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::set<std::uint64_t> numbers;
    for (auto it = m_sequences.upper_bound(after); it != m_sequences.end(); ++it) {
        if (accept(it->first)) {
            numbers.insert(it->first);
        }
    }
    return numbers;
}

std::set<std::uint64_t> DataDirectory::getSequenceNumbers(std::uint64_t after)
{
    return getSeqNumsImpl(after);
}

std::set<std::uint64_t> DataDirectory::getPersistentSequenceNumbers(std::uint64_t after)
{
    return getSeqNumsImpl(after, [this](std::uint64_t n) { return isPersistent(m_sequences.at(n)); });
}

std::uint64_t DataDirectory::getMaxSequenceNumber()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_sequences.empty() ? 0 : std::max<std::uint64_t>(m_sequences.rbegin()->first, 0);
}

// Removes the entries, then the record, then the index element. If an entry cannot be deleted, the
// exception leaves the sequence in place with the entries that remain, and the call can be
// repeated.
void DataDirectory::deleteSequence(std::uint64_t number)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    requireValid();
    if (!checkSequenceId(number)) {
        throw std::invalid_argument(assertion::shortText("checkSequenceId(seqId)", kSource, 326));
    }
    // This list is separate from m_entries, so deleteEntry() may erase from the map while the loop
    // runs.
    for (auto const& entry : getEntriesForSequenceNumber(number)) {
        deleteEntry(entry.first);
    }
    m_filesHandler->removeSerializedSeqId(number);
    m_sequences.erase(number);
    m_logger.log(INFO, "deleteSequence", "deleting sequence %llu was successful",
                 static_cast<unsigned long long>(number));
}

// Gives the entry a new uuid, stores its record and returns the uuid. The sequence must already be
// part of the directory. The index receives a copy, so later changes to the caller's object need
// updateEntry().
std::uint64_t DataDirectory::addEntry(DataEntry& entry)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    requireValid();
    if (!checkSequenceId(entry.seqNr())) {
        fail<std::invalid_argument>("checkSequenceId(entry.seqNr())",
                                    "invalid seq id(" + std::to_string(entry.seqNr()) + ") !", 342);
    }
    // The next uuid not yet in use, in the index or on disk, so that nothing stored is overwritten.
    std::uint64_t newUuid = m_lastUuid + 1;
    // With m_lastUuid = 7, 8 in the index and a payload file for 9 on disk, the search ends at 10.
    // Past the highest 64-bit value the number wraps to 0, which ends the loop and is reported as
    // exhausted.
    while (newUuid != 0 &&
           (m_entries.count(newUuid) != 0 || fs::exists(m_filesHandler->protoPathForUuid(newUuid)) ||
            fs::exists(m_filesHandler->binaryPathForUuid(newUuid)))) {
        ++newUuid;
    }
    if (newUuid == 0) {
        fail<std::runtime_error>("not (newUuid == 0)",
                                 "Exceeded uuids for data entries. Must reset uuid counter", 346);
    }
    // The uuid is part of the stored record and so has to be set before writing. If the write
    // fails, the caller gets the entry back with its old uuid.
    const std::uint64_t previous = entry.getProto().uuid();
    entry.getProto().set_uuid(newUuid);
    try {
        m_filesHandler->serializeDataEntry(entry.getProto());
    } catch (...) {
        entry.getProto().set_uuid(previous);
        throw;
    }
    // Index and counter change after the record is on disk, so a failed write uses up no uuid.
    m_entries[newUuid] = entry;
    m_lastUuid = newUuid;
    return newUuid;
}

// A return of 0 means that the data could not be written; addEntry() never hands out 0. Errors
// while adding the entry itself are thrown instead.
std::uint64_t DataDirectory::addEntryWithData(DataEntry& entry, char const* data, std::uint32_t length)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    requireValid();
    const std::uint64_t uuid = addEntry(entry);
    if (!addDataForUuid(uuid, data, length, 0)) {
        return 0;
    }
    // The data was written through the copy in the index, so its size is carried back to the
    // caller's object.
    entry.setSize(m_entries.at(uuid).size());
    return uuid;
}

std::uint64_t DataDirectory::addEntryWithData(DataEntry& entry, std::vector<char> const& data)
{
    return addEntryWithData(entry, data.data(), static_cast<std::uint32_t>(data.size()));
}

// Replaces a known entry, found by the uuid in its record. The record is written first; if that
// fails, the index keeps the old entry and the result is false.
bool DataDirectory::updateEntry(DataEntry& entry)
{
    try {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        requireValid();
        const std::uint64_t uuid = entry.getProto().uuid();
        if (!uuidExists(uuid)) {
            fail<std::invalid_argument>(
                "uuidExists(uuid)",
                "Entry with uuid := " + std::to_string(uuid) + " is not part of the data directory", 385);
        }
        m_filesHandler->serializeDataEntry(entry.getProto());
        m_entries[uuid] = entry;
        return true;
    } catch (const std::exception& error) {
        return caught("updateEntry", error);
    }
}

DataEntry& DataDirectory::getEntryForUuid(std::uint64_t uuid)
{
    return const_cast<DataEntry&>(static_cast<DataDirectory const&>(*this).getEntryForUuid(uuid));
}

DataEntry const& DataDirectory::getEntryForUuid(std::uint64_t uuid) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto it = m_entries.find(uuid);
    if (it == m_entries.end()) {
        fail<std::invalid_argument>("not (it == m_entries.end())",
                                    "There is no data entry for the given uuid = " + std::to_string(uuid),
                                    408);
    }
    return it->second;
}

// Collects the accepted entries in order of m_entries, under the lock. The filter may call locking
// methods, as getAllPersistentEntries() does, because the mutex is recursive.
DataDirectory::Entries
DataDirectory::getAllEntriesImpl(std::function<bool(DataEntry const&)> const& accept) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Entries entries;
    entries.reserve(m_entries.size());
    for (auto const& entry : m_entries) {
        if (accept(entry.second)) {
            entries.emplace_back(entry.first, entry.second);
        }
    }
    return entries;
}

DataDirectory::Entries DataDirectory::getAllEntries()
{
    return getAllEntriesImpl();
}

// getSequenceForId() throws for an unknown number, so this relies on indexed entries having their
// sequence in m_sequences. addEntry() checks that, and deleteSequence() removes the entries along
// with the sequence.
DataDirectory::Entries DataDirectory::getAllPersistentEntries()
{
    return getAllEntriesImpl(
        [this](DataEntry const& entry) { return isPersistent(getSequenceForId(entry.seqNr())); });
}

DataDirectory::Entries DataDirectory::getEntriesForSequenceNumber(std::uint64_t number) const
{
    // Number 0 is answered with an empty list without a search.
    if (number == 0) {
        return Entries();
    }
    return getAllEntriesImpl([number](DataEntry const& entry) { return entry.seqNr() == number; });
}

void DataDirectory::deleteEntry(std::uint64_t uuid)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    requireValid();
    if (!uuidExists(uuid)) {
        throw std::invalid_argument(assertion::shortText("uuidExists(uuid)", kSource, 448));
    }
    // If removing the files throws, the entry stays in the index and can be deleted again later.
    m_filesHandler->removeSerializedUuid(uuid);
    m_entries.erase(uuid);
}

// Writes the bytes at the given offset of the entry's data. The entry is passed from the index
// itself, not as a copy. An unknown uuid or a failed write is logged and gives false.
bool DataDirectory::addDataForUuid(std::uint64_t uuid, char const* data, std::uint32_t length,
                                   std::uint64_t offset)
{
    try {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        requireValid();
        m_filesHandler->writeDataEntryBinary(getEntryForUuid(uuid), data, length, offset);
        return true;
    } catch (const std::exception& error) {
        return caught("addDataForUuid", error);
    }
}

bool DataDirectory::addDataForUuid(std::uint64_t uuid, std::vector<char> const& data, std::uint64_t offset)
{
    return addDataForUuid(uuid, data.data(), static_cast<std::uint32_t>(data.size()), offset);
}

bool DataDirectory::appendDataForUuid(std::uint64_t uuid, char const* data, std::uint32_t length)
{
    try {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        requireValid();
        DataEntry& entry = getEntryForUuid(uuid);
        // The current size is the offset: 20 bytes added to an entry of 100 go to offset 100. Size
        // and write share one lock, so two appends cannot pick the same offset.
        m_filesHandler->writeDataEntryBinary(entry, data, length, entry.size());
        return true;
    } catch (const std::exception& error) {
        return caught("appendDataForUuid", error);
    }
}

bool DataDirectory::appendDataForUuid(std::uint64_t uuid, std::vector<char> const& data)
{
    return appendDataForUuid(uuid, data.data(), static_cast<std::uint32_t>(data.size()));
}

std::unique_ptr<std::string> DataDirectory::getDataForUuid(std::uint64_t uuid, std::uint32_t maxCount,
                                                           std::uint64_t offset)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    requireValid();
    const DataEntry entry = getEntryForUuid(uuid);
    // The comparison keeps the unsigned subtraction from wrapping when the offset lies at or past
    // the end. For size 100, offset 80 and maxCount 50, 20 bytes are left and 20 is logged; a
    // maxCount of 0 stands for no limit. These numbers serve the log record; the read gets
    // maxCount and offset themselves.
    const std::uint64_t left = entry.size() > offset ? entry.size() - offset : 0;
    const std::uint64_t count = maxCount != 0 && maxCount < left ? maxCount : left;
    m_logger.log(
        FINEST, "getDataForUuid",
        "Max bytes to read = %u, offset = %llu, entry.size() = %llu, bytes we are going to read = %u",
        maxCount, static_cast<unsigned long long>(offset), static_cast<unsigned long long>(entry.size()),
        static_cast<unsigned>(count));
    return m_filesHandler->readDataEntryBinary(entry, maxCount, offset);
}

// Empties the index and removes the stored files as well. m_lastUuid is kept, so new entries go on
// counting instead of reusing old uuids.
void DataDirectory::explode()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    requireValid();
    m_entries.clear();
    m_sequences.clear();
    m_unreadableSequences.clear();
    m_filesHandler->removeAllSerializedUuidsAndSeqIds();
}

// Empties just the index in memory. The files stay, and addEntry() still steps over their uuids
// because it also looks on disk.
void DataDirectory::clearEntriesAndSequences()
{
    m_entries.clear();
    m_sequences.clear();
}

} // namespace tgx
