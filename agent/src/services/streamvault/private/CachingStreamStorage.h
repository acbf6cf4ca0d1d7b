#pragma once

#include "QueuePairStorage.h"
#include "ReadAheadStorageCache.h"
#include "StatsSlot.h"

#include <arvolt/service/ServiceForward.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace arvolt {

class Storage;

// Both queues of a buffered stream in one record store, each behind its own read-ahead and
// write cache, with an entry limit per queue whose drops are counted and logged.
class CachingStreamStorage : public QueuePairStorage<CachingStreamStorage>
{
public:
    using StreamType = core::streamcore::StreamType;

    static std::uint8_t schemaVersion() { return 2; }
    static std::uint8_t dataVersion() { return 1; }

    // maxEntries 0 is no limit.
    CachingStreamStorage(Poco::Logger& logger, std::unique_ptr<Storage> storage, StreamType& type,
                         std::uint32_t readAhead, std::uint32_t writeCache, std::uint32_t flushFrequency,
                         std::uint32_t maxEntries);
    ~CachingStreamStorage() override;

    void flush() override;
    // A store failure reaches the caller.
    void truncate() override;
    std::uint32_t flushFrequency() const override;
    bool needsBackgroundThread() const override;
    BufferedStreamStats* stats() const override;
    // Takes ownership; a replaced hook is kept while the storage lives, as it may be signalling.
    void setStats(BufferedStreamStats* stats) override;

    virtual void onIncomingNeedsFlush(void const* sender);
    virtual void onOutcomingNeedsFlush(void const* sender);

private:
    friend class QueuePairStorage<CachingStreamStorage>;

    // One queue's cache and its entry limit; the key names the queue in the store and the log.
    class Queue
    {
    public:
        Queue(Poco::Logger& logger, Storage& storage, char const* key, StreamType& type,
              std::uint32_t readAhead, std::uint32_t writeCache, std::uint32_t maxEntries);

        void pushBack(Record const& record);
        Record front() const { return cache.front(); }
        void popFront() { cache.popFront(); }
        bool recordAvailable() { return cache.recordAvailable(); }
        std::uint32_t count() const { return cache.fuzzyRecordsCount(); }

        char const* const key;
        ReadAheadStorageCache cache;

    private:
        std::uint32_t maxEntries_;
        std::atomic<std::uint32_t> ignored_{0};
        Poco::Logger& logger_;
    };

    std::unique_ptr<Storage> storage_;
    Queue incoming_;
    Queue outgoing_;
    std::uint32_t flushFrequency_;
    StatsSlot stats_;
};

} // namespace arvolt
