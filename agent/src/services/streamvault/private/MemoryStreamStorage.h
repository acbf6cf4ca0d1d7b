#pragma once

#include "QueuePairStorage.h"

#include <arvolt/service/ServiceForward.h>
#include <arvolt/streamcore/Sample.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace arvolt {

// Both queues in memory, each with its own mutex and its own limit. At the limit the newest
// record is dropped, counted and logged; stored records are never displaced.
class MemoryStreamStorage : public QueuePairStorage<MemoryStreamStorage>
{
public:
    using StreamType = core::streamcore::StreamType;

    // maxSize 0 is no limit; the type is not used.
    MemoryStreamStorage(StreamType* type, std::int32_t maxSize, Poco::Logger& logger);
    ~MemoryStreamStorage() override;

    void flush() override;
    void truncate() override;
    // Throws std::logic_error: this storage carries no statistics.
    void setStats(BufferedStreamStats* stats) override;

    std::uint32_t maxSize() const;

private:
    friend class QueuePairStorage<MemoryStreamStorage>;

    struct Stored
    {
        std::unique_ptr<Sample> sample;
        StreamChangeType changeType;
        CallerId callerId;
    };

    class Queue
    {
    public:
        Queue(char const* name, std::uint32_t maxSize, Poco::Logger& logger);

        void pushBack(Record const& record);
        Record front() const;
        void popFront();
        bool recordAvailable() const { return size_ > 0; }
        std::uint32_t count() const { return size_; }
        void clear();

    private:
        mutable std::mutex mutex_;
        std::deque<Stored> records_;
        // The size, written under the mutex: the worker asks for it before every record and
        // between passes, and reading it takes no lock from the pushing threads.
        std::atomic<std::uint32_t> size_{0};
        std::uint32_t ignored_ = 0;
        char const* name_;
        std::uint32_t maxSize_;
        Poco::Logger& logger_;
    };

    std::uint32_t maxSize_;
    Queue incoming_;
    Queue outgoing_;
};

} // namespace arvolt
