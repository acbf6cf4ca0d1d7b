/*
 * Keeps both queues of a buffered stream in one record store and puts a ReadAheadStorageCache in
 * front of each. A push passes the queue's entry limit before it enters the cache. When a cache
 * asks to be flushed, the request is raised again as this object's own needsFlush event, and
 * flush() then works through both caches.
 */
#include "CachingStreamStorage.h"

#include "Storage.h"

#include <Poco/Delegate.h>
#include <Poco/Format.h>
#include <Poco/Logger.h>

namespace arvolt {

namespace {
// These strings name the queues inside the store, so records already kept under one spelling are
// not found under another.
char const* const incomingKey = "incoming";
char const* const outgoingKey = "outcoming";
} // namespace

// The store is declared first here (unlike the order of destruction the caches need) so that it
// exists when the caches count its rows; it is destroyed last, after both caches.
CachingStreamStorage::CachingStreamStorage(Poco::Logger& logger, std::unique_ptr<Storage> storage,
                                           StreamType& type, std::uint32_t readAhead,
                                           std::uint32_t writeCache, std::uint32_t flushFrequency,
                                           std::uint32_t maxEntries)
    : storage_(std::move(storage)),
      incoming_(logger, *storage_, incomingKey, type, readAhead, writeCache, maxEntries),
      outgoing_(logger, *storage_, outgoingKey, type, readAhead, writeCache, maxEntries),
      flushFrequency_(flushFrequency)
{
    incoming_.cache.needsFlush += Poco::delegate(this, &CachingStreamStorage::onIncomingNeedsFlush);
    outgoing_.cache.needsFlush += Poco::delegate(this, &CachingStreamStorage::onOutcomingNeedsFlush);
}

CachingStreamStorage::~CachingStreamStorage()
{
    // The delegates hold a pointer to this object and are removed while both caches still exist.
    incoming_.cache.needsFlush -= Poco::delegate(this, &CachingStreamStorage::onIncomingNeedsFlush);
    outgoing_.cache.needsFlush -= Poco::delegate(this, &CachingStreamStorage::onOutcomingNeedsFlush);
}

CachingStreamStorage::Queue::Queue(Poco::Logger& logger, Storage& storage, char const* key, StreamType& type,
                                   std::uint32_t readAhead, std::uint32_t writeCache,
                                   std::uint32_t maxEntries)
    : key(key), cache(logger, storage, key, type, readAhead, writeCache), maxEntries_(maxEntries),
      logger_(logger)
{
}

void CachingStreamStorage::Queue::pushBack(Record const& record)
{
    // With a limit of 100 a record is accepted at a count of 99 and dropped at 100; the limit is
    // only as exact as the cache's count.
    if (maxEntries_ == 0 || cache.fuzzyRecordsCount() < maxEntries_) {
        cache.pushBack(record);
        return;
    }
    std::uint32_t const total = ++ignored_;
    if (logger_.warning())
        logger_.warning(
            Poco::format("CachingStreamStorage hit limit of %?u and ignored %?u %s samples in total",
                         maxEntries_, total, std::string(key)));
}

// Every step is tried, so that a failed delete does not keep the records from being written.
void CachingStreamStorage::flush()
{
    std::string failure;
    auto attempt = [&failure](ReadAheadStorageCache& cache, void (ReadAheadStorageCache::*step)()) {
        try {
            (cache.*step)();
        } catch (Storage::StorageErrorException const& e) {
            if (failure.empty())
                failure = e.what();
        }
    };
    attempt(incoming_.cache, &ReadAheadStorageCache::flushRead);
    attempt(incoming_.cache, &ReadAheadStorageCache::flushWrite);
    attempt(outgoing_.cache, &ReadAheadStorageCache::flushRead);
    attempt(outgoing_.cache, &ReadAheadStorageCache::flushWrite);
    // One failed step is enough to throw, even if the unwritten count is 0. With 3 incoming and 2
    // outgoing records left over, the exception carries 5 and the message of the first step that
    // failed.
    if (!failure.empty())
        throw FlushFailedException(failure,
                                   incoming_.cache.unwrittenCount() + outgoing_.cache.unwrittenCount());
}

void CachingStreamStorage::truncate()
{
    for (Queue* queue : {&incoming_, &outgoing_}) {
        // Cached records have to go along with the stored ones. An exception from popAll ends the
        // loop, so a failure on the incoming queue leaves the outgoing one as it was.
        queue->cache.clear();
        storage_->popAll(queue->key);
    }
}

std::uint32_t CachingStreamStorage::flushFrequency() const
{
    return flushFrequency_;
}

bool CachingStreamStorage::needsBackgroundThread() const
{
    return true;
}

BufferedStreamStats* CachingStreamStorage::stats() const
{
    return stats_.get();
}

void CachingStreamStorage::setStats(BufferedStreamStats* stats)
{
    stats_.set(stats);
}

void CachingStreamStorage::onIncomingNeedsFlush(void const*)
{
    // The sender is dropped: flush() covers both queues, so a listener need not know which one
    // asked.
    needsFlush.notify(nullptr);
}

void CachingStreamStorage::onOutcomingNeedsFlush(void const*)
{
    needsFlush.notify(nullptr);
}

} // namespace arvolt
