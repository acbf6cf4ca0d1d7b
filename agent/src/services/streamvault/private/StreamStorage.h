#pragma once

#include <arvolt/service/ServiceForward.h>
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/SubscriptionArgs.h>

#include <Poco/BasicEvent.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace arvolt {

class BufferedStreamStats;

// A flush that could not write (or delete) everything; the records it could not write stay
// queued for the next flush.
class FlushFailedException : public std::runtime_error
{
public:
    FlushFailedException(std::string const& message, std::uint32_t unwritten)
        : std::runtime_error(message), unwritten_(unwritten)
    {
    }
    // The records still waiting to be written.
    std::uint32_t unwritten() const { return unwritten_; }

private:
    std::uint32_t unwritten_;
};

// The two queues of a buffered stream: "incoming" changes of the source stream waiting for the
// subscribers, "outcoming" samples pushed into the buffered stream waiting for the source stream.
class StreamStorage
{
public:
    using Sample = core::streamcore::Sample;
    using StreamChangeType = core::streamcore::StreamChangeType;

    // One stored change. Only a record with dispose set owns (and deletes) its sample.
    struct Record
    {
        Record(Sample const* sample, StreamChangeType changeType, CallerId const& callerId);
        // The copy refers to the same sample and never owns it; copying an owning record throws
        // std::logic_error, as two owners would delete the sample twice.
        Record(Record const& other);
        Record& operator=(Record const&) = delete;
        ~Record();

        Sample* sample;
        StreamChangeType changeType;
        CallerId callerId;
        bool dispose = false;
    };

    virtual ~StreamStorage();

    virtual void pushBackIncoming(Record const& record) = 0;
    virtual Record copyFrontIncoming() const = 0;
    virtual void popFrontIncoming() = 0;
    virtual bool recordAvailableIncoming() = 0;
    virtual std::uint32_t recordsCountIncoming() = 0;
    virtual void pushBackOutcoming(Record const& record) = 0;
    virtual Record copyFrontOutcoming() const = 0;
    virtual void popFrontOutcoming() = 0;
    virtual bool recordAvailableOutcoming() = 0;
    virtual std::uint32_t recordsCountOutcoming() = 0;
    // FlushFailedException when the store failed.
    virtual void flush() = 0;
    virtual void truncate() = 0;
    // Milliseconds between background flushes; 0 for none.
    virtual std::uint32_t flushFrequency() const;
    virtual bool needsBackgroundThread() const;
    virtual BufferedStreamStats* stats() const;
    virtual void setStats(BufferedStreamStats* stats) = 0;

    // Raised when the storage wants its write caches flushed.
    Poco::BasicEvent<void> needsFlush;
};

} // namespace arvolt
