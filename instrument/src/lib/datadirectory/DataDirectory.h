/*
 * Declares how callers reach stored data by uuid or sequence number instead of by file name. Two
 * ordered maps hold the entries and sequences, and a DataFilesHandler stands between them and the
 * disk. Start-up work has its own mutex and future, which waitForInitialization lets a caller wait
 * on, while m_mutex guards the index itself. Lookups hand out references into the index, whereas
 * the list queries return copies.
 */
#pragma once

#include "datadirectory/DataEntry.h"
#include "datadirectory/DataFilesHandler.h"
#include "datadirectory/DataSequence.h"

#include <messages/system.pb.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tgx {

// A forward declaration is enough because this header only holds and passes references to the
// logger.
class TavrinoLogger;

// The in-memory index of one data directory: sequences by number and entries by uuid, kept consistent
// with the files. Scans and repairs the directory at start on the thread "InitDataDir".
class DataDirectory
{
public:
    using Entries = std::vector<std::pair<std::uint64_t, DataEntry>>;

    // Copies are deleted, and that also suppresses the implicit moves, so a directory stays at one
    // address for its whole life.
    static constexpr const char* DEFAULT_PATH = "/sdcard";

    DataDirectory(std::string path, TavrinoLogger& logger, bool wait);
    ~DataDirectory();
    DataDirectory(const DataDirectory&) = delete;
    DataDirectory& operator=(const DataDirectory&) = delete;

    static std::string createDataDirPath(std::string path);
    void waitForInitialization();
    void init();
    void formatAndReInit();
    bool isDirectoryPathValid() const;
    std::string const& directoryPath() const { return m_path; }
    std::uint64_t storageSpace();
    std::uint64_t freeDiskSpace();
    void fillFilesystem(tavrino::system::Filesystem& filesystem);
    std::size_t size();
    std::size_t dataSize();

    std::uint64_t getLastUuid();
    void resetUuidCounter();
    void setLastUuidToHighest(std::set<std::uint64_t> const& uuids);
    bool uuidExists(std::uint64_t uuid);

    DataSequence& createSequence();
    void addSequence(DataSequence&& sequence);
    bool writeSequence(DataSequence const& sequence);
    bool checkSequenceId(std::uint64_t number) const;
    DataSequence& getSequenceForId(std::uint64_t number);
    DataSequence const& getSequenceForId(std::uint64_t number) const;
    // The sets are returned by value, so a caller can delete sequences while looping over the
    // result.
    std::set<std::uint64_t> getSequenceNumbers(std::uint64_t after);
    std::set<std::uint64_t> getPersistentSequenceNumbers(std::uint64_t after);
    std::uint64_t getMaxSequenceNumber();
    void deleteSequence(std::uint64_t number);

    std::uint64_t addEntry(DataEntry& entry);
    std::uint64_t addEntryWithData(DataEntry& entry, char const* data, std::uint32_t length);
    std::uint64_t addEntryWithData(DataEntry& entry, std::vector<char> const& data);
    bool updateEntry(DataEntry& entry);
    DataEntry& getEntryForUuid(std::uint64_t uuid);
    DataEntry const& getEntryForUuid(std::uint64_t uuid) const;
    // Entries holds copies: changing an element does not reach the index until it is passed to
    // updateEntry.
    Entries getAllEntries();
    Entries getAllPersistentEntries();
    Entries getEntriesForSequenceNumber(std::uint64_t number) const;
    void deleteEntry(std::uint64_t uuid);
    bool addDataForUuid(std::uint64_t uuid, char const* data, std::uint32_t length, std::uint64_t offset);
    bool addDataForUuid(std::uint64_t uuid, std::vector<char> const& data, std::uint64_t offset);
    bool appendDataForUuid(std::uint64_t uuid, char const* data, std::uint32_t length);
    bool appendDataForUuid(std::uint64_t uuid, std::vector<char> const& data);
    std::unique_ptr<std::string> getDataForUuid(std::uint64_t uuid, std::uint32_t maxCount,
                                                std::uint64_t offset);

    void explode();
    void clearEntriesAndSequences();

private:
    // The parameters fix the order of the scan: initSequences fills nonPersistent, initUuids reads
    // it and fills used, and deleteEmptySequences reads used.
    void initSequences(std::set<std::uint64_t> const& seqIds, std::set<std::uint64_t>& nonPersistent);
    void initUuids(DataFilesHandler::Listing const& listing, std::set<std::uint64_t>& used,
                   std::set<std::uint64_t> const& nonPersistent);
    // Stores the record of a sequence of the directory; throws what the write threw.
    void storeSequence(DataSequence const& sequence);
    void deleteEmptySequences(std::set<std::uint64_t> const& used);
    void synchroniseNameConstructor();
    std::set<std::uint64_t> getSeqNumsImpl(
        std::uint64_t after,
        std::function<bool(std::uint64_t)> const& accept = [](std::uint64_t) { return true; });
    // The default filter accepts every entry, so a caller passes a predicate only to narrow the
    // result.
    Entries getAllEntriesImpl(std::function<bool(DataEntry const&)> const& accept = [](DataEntry const&) {
        return true;
    }) const;
    void requireValid() const;
    bool isPersistent(DataSequence const& sequence) const;
    // Logs a failure of a catching operation and answers false.
    bool caught(const char* function, std::exception const& error);

    std::string m_path;
    std::uint64_t m_lastUuid = 0;
    // A std::map never moves its elements, so a reference to an entry survives inserts and the
    // erasing of other entries, but dies when its own entry is erased or the map is cleared.
    std::map<std::uint64_t, DataEntry> m_entries;
    std::map<std::uint64_t, DataSequence> m_sequences;
    // Numbers of sequence records that could not be read: their files stay, their numbers stay taken.
    std::set<std::uint64_t> m_unreadableSequences;
    // Atomic, so validity can be read without taking m_mutex.
    std::atomic<bool> m_isValid{false};
    std::unique_ptr<DataFilesHandler> m_filesHandler;
    // Not owned: the logger must outlive this object, including the work at start.
    TavrinoLogger& m_logger;
    // Recursive, so a method that holds the lock may call another that takes it; mutable, so const
    // lookups can lock too.
    mutable std::recursive_mutex m_mutex;
    std::atomic<bool> m_isFormatting{false};
    std::mutex m_initMutex;
    // Declared last and therefore destroyed first, while the maps and mutexes above still exist.
    std::future<void> m_initFuture;
};

} // namespace tgx
