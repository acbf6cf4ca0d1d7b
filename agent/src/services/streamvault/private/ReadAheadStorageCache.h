#pragma once

#include "Storage.h"
#include "StreamStorage.h"

#include <arvolt/service/ServiceForward.h>

#include <Poco/BasicEvent.h>
#include <Poco/Mutex.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_set>

namespace arvolt {

// One queue of a record store behind a write cache, flushed in one transaction, and a read-ahead
// buffer filled a block at a time; fresh pushes are copied into the buffer while the store has
// nothing older, so they go out before any flush.
class ReadAheadStorageCache
{
public:
    using Record = StreamStorage::Record;
    using StreamType = core::streamcore::StreamType;

    ReadAheadStorageCache(Poco::Logger& logger, Storage& storage, std::string const& key,
                          StreamType& streamType, unsigned readAhead, unsigned writeCache);
    virtual ~ReadAheadStorageCache();

    ReadAheadStorageCache(ReadAheadStorageCache const&) = delete;
    ReadAheadStorageCache& operator=(ReadAheadStorageCache const&) = delete;

    // Store failures (Storage::StorageErrorException) reach the caller of every operation but
    // pushBack and fuzzyRecordsCount.
    virtual void pushBack(Record const& record);
    // A new copy of the front record; the caller owns it once it sets dispose.
    virtual Record front() const;
    virtual void popFront();
    virtual bool recordAvailable();
    // Writes the write cache in one transaction. When that fails, every record stays queued for
    // the next flush, none is counted as stored, and no further push asks for a flush.
    virtual void flushWrite();
    // Deletes the delivered records from the store. After a failure they stay there; the delete
    // is tried again before the store is read (a failure then reaches the reader), so nothing
    // delivered is read again.
    virtual void flushRead();
    virtual void clear();
    // The store's count (at most 100 ms old when the store is busy) plus the write cache.
    virtual std::uint32_t fuzzyRecordsCount() const;
    // The records of the write cache, not yet in the store.
    std::uint32_t unwrittenCount() const;

    Poco::BasicEvent<void> needsFlush;

protected:
    // Reads up to n rows from the store into the buffer; returns how many it refused.
    virtual unsigned readAhead(unsigned n) const;
    virtual void refillFromWriteCacheToReadAhead(unsigned bound) const;

private:
    using Owned = std::unique_ptr<Record>;

    static Owned ownedCopy(Record const& record);
    bool fillIfEmpty() const;
    void deleteDelivered() const;
    // Forgets what was read from a store whose rows were replaced.
    void followStore() const;

    Storage& storage_;
    mutable std::deque<Owned> readAheadBuffer_;
    std::deque<Owned> writeCache_;
    mutable std::uint32_t fetchedCount_ = 0;
    mutable std::uint32_t copiedCount_ = 0;
    mutable std::unordered_set<core::streamcore::Sample const*> copiedSamples_;
    mutable bool moreStored_ = true;
    std::uint32_t readAheadSize_;
    std::uint32_t writeCacheSize_;
    std::string key_;
    StreamType* streamType_;
    mutable Poco::Mutex cacheMutex_;
    mutable Poco::Mutex storageMutex_;
    bool flushRequested_ = false;
    mutable std::atomic<std::uint32_t> storedCount_{0};
    // The stored count follows the cache's own writes and deletes; it is asked of the store only
    // when something else may have changed the rows (a read that set rows aside, a clear).
    mutable std::atomic<bool> countKnown_{false};
    std::atomic<std::uint32_t> writeCacheCount_{0};
    mutable unsigned storeGeneration_;
    // Set while the store cannot count, so that the failure is logged once.
    mutable std::atomic<bool> countFailing_{false};
    Poco::Logger& logger_;
};

} // namespace arvolt
