#include "CachingStreamStorage.h"

#include "Storage.h"

#include <Poco/Delegate.h>
#include <Poco/Format.h>
#include <Poco/Logger.h>

namespace arvolt {

namespace {
char const* const incomingKey = "incoming";
char const* const outgoingKey = "outcoming";
} // namespace

// The store is declared first here (unlike the order of destruction the caches need) so that it
// exists when the caches count its rows; it is destroyed last, after both caches.
CachingStreamStorage::CachingStreamStorage(Poco::Logger& logger, std::unique_ptr<Storage> storage,
                                           StreamType& type, std::uint32_t readAhead,
                                           std::uint32_t writeCache, std::uint32_t flushFrequency,
                                           std::uint32_t maxEntries)
    : storage_(std::move(storage)), incoming_(logger, *storage_, incomingKey, type, readAhead, writeCache),
      outgoing_(logger, *storage_, outgoingKey, type, readAhead, writeCache), flushFrequency_(flushFrequency),
      maxEntries_(maxEntries), logger_(logger)
{
    incoming_.needsFlush += Poco::delegate(this, &CachingStreamStorage::onIncomingNeedsFlush);
    outgoing_.needsFlush += Poco::delegate(this, &CachingStreamStorage::onOutcomingNeedsFlush);
}

CachingStreamStorage::~CachingStreamStorage()
{
    incoming_.needsFlush -= Poco::delegate(this, &CachingStreamStorage::onIncomingNeedsFlush);
    outgoing_.needsFlush -= Poco::delegate(this, &CachingStreamStorage::onOutcomingNeedsFlush);
}

void CachingStreamStorage::pushLimited(ReadAheadStorageCache& cache, std::atomic<std::uint32_t>& ignored,
                                       Record const& record, char const* queueName)
{
    if (maxEntries_ == 0 || cache.fuzzyRecordsCount() < maxEntries_) {
        cache.pushBack(record);
        return;
    }
    std::uint32_t const total = ++ignored;
    if (logger_.warning())
        logger_.warning(
            Poco::format("CachingStreamStorage hit limit of %?u and ignored %?u %s samples in total",
                         maxEntries_, total, std::string(queueName)));
}

void CachingStreamStorage::pushBackIncoming(Record const& record)
{
    pushLimited(incoming_, ignoredIncoming_, record, "incoming");
}

StreamStorage::Record CachingStreamStorage::copyFrontIncoming() const
{
    return incoming_.front();
}

void CachingStreamStorage::popFrontIncoming()
{
    incoming_.popFront();
}

bool CachingStreamStorage::recordAvailableIncoming()
{
    return incoming_.recordAvailable();
}

std::uint32_t CachingStreamStorage::recordsCountIncoming()
{
    return incoming_.fuzzyRecordsCount();
}

void CachingStreamStorage::pushBackOutcoming(Record const& record)
{
    pushLimited(outgoing_, ignoredOutgoing_, record, "outcoming");
}

StreamStorage::Record CachingStreamStorage::copyFrontOutcoming() const
{
    return outgoing_.front();
}

void CachingStreamStorage::popFrontOutcoming()
{
    outgoing_.popFront();
}

bool CachingStreamStorage::recordAvailableOutcoming()
{
    return outgoing_.recordAvailable();
}

std::uint32_t CachingStreamStorage::recordsCountOutcoming()
{
    return outgoing_.fuzzyRecordsCount();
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
    attempt(incoming_, &ReadAheadStorageCache::flushRead);
    attempt(incoming_, &ReadAheadStorageCache::flushWrite);
    attempt(outgoing_, &ReadAheadStorageCache::flushRead);
    attempt(outgoing_, &ReadAheadStorageCache::flushWrite);
    if (!failure.empty())
        throw FlushFailedException(failure, incoming_.unwrittenCount() + outgoing_.unwrittenCount());
}

void CachingStreamStorage::truncate()
{
    incoming_.clear();
    storage_->popAll(incomingKey);
    outgoing_.clear();
    storage_->popAll(outgoingKey);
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
    needsFlush.notify(nullptr);
}

void CachingStreamStorage::onOutcomingNeedsFlush(void const*)
{
    needsFlush.notify(nullptr);
}

} // namespace arvolt
