#pragma once

#include "StreamStorage.h"

#include <arvolt/streamcore/Sample.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace Poco {
class Logger;
}

namespace arvolt {

// Both queues in memory, each with its own mutex and its own limit. At the limit the newest
// record is dropped, counted and logged; stored records are never displaced.
class MemoryStreamStorage : public StreamStorage
{
public:
    using StreamType = core::streamcore::StreamType;

    // maxSize 0 is no limit; the type is not used.
    MemoryStreamStorage(StreamType* type, std::int32_t maxSize, Poco::Logger& logger);
    ~MemoryStreamStorage() override;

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
    void truncate() override;
    // Throws std::logic_error: this storage carries no statistics.
    void setStats(BufferedStreamStats* stats) override;

    std::uint32_t maxSize() const;

private:
    struct Stored
    {
        std::unique_ptr<Sample> sample;
        StreamChangeType changeType;
        CallerId callerId;
    };

    struct Queue
    {
        mutable std::mutex mutex;
        std::deque<Stored> records;
        // The size, written under the mutex: the worker asks for it before every record and
        // between passes, and reading it takes no lock from the pushing threads.
        std::atomic<std::uint32_t> size{0};
        std::uint32_t ignored = 0;
    };

    void pushBack(Queue& queue, Record const& record, char const* queueName);
    static Record copyFront(Queue const& queue);
    static void popFront(Queue& queue);
    static std::uint32_t count(Queue const& queue);

    Queue incoming_;
    Queue outgoing_;
    std::uint32_t maxSize_;
    Poco::Logger& logger_;
};

} // namespace arvolt
