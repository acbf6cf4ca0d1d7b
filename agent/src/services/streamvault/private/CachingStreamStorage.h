#pragma once

#include "ReadAheadStorageCache.h"
#include "StatsSlot.h"
#include "StreamStorage.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace Poco {
class Logger;
}

namespace arvolt {

class Storage;

// Both queues of a buffered stream in one record store, each behind its own read-ahead and
// write cache, with an entry limit per queue whose drops are counted and logged.
class CachingStreamStorage : public StreamStorage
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

    void pushBackIncoming(Record const& record) override;
    Record copyFrontIncoming() const override;
    void popFrontIncoming() override;
    bool recordAvailableIncoming() override;
    std::uint32_t recordsCountIncoming() override;
    void pushBackOutcoming(Record const& record) override;
    Record copyFrontOutcoming() const override;
    void popFrontOutcoming() override;
    bool recordAvailableOutcoming() override;
    std::uint32_t recordsCountOutcoming() override;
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
    void pushLimited(ReadAheadStorageCache& cache, std::atomic<std::uint32_t>& ignored, Record const& record,
                     char const* queueName);

    std::unique_ptr<Storage> storage_;
    mutable ReadAheadStorageCache incoming_;
    mutable ReadAheadStorageCache outgoing_;
    std::uint32_t flushFrequency_;
    std::uint32_t maxEntries_;
    std::atomic<std::uint32_t> ignoredIncoming_{0};
    std::atomic<std::uint32_t> ignoredOutgoing_{0};
    Poco::Logger& logger_;
    StatsSlot stats_;
};

} // namespace arvolt
