/*
 * Holds both queues in process memory, so flush() has nothing to do and the records are lost with
 * the object. Each queue works under its own mutex, and samples are copied on the way in and on
 * the way out, so callers never share a sample with the queue.
 */
#include "MemoryStreamStorage.h"

#include <Poco/Format.h>
#include <Poco/Logger.h>

#include <stdexcept>

namespace arvolt {

MemoryStreamStorage::MemoryStreamStorage(StreamType*, std::int32_t maxSize, Poco::Logger& logger)
    : maxSize_(static_cast<std::uint32_t>(maxSize)), incoming_("incoming", maxSize_, logger),
      outgoing_("outcoming", maxSize_, logger)
{
}

MemoryStreamStorage::~MemoryStreamStorage() = default;

MemoryStreamStorage::Queue::Queue(char const* name, std::uint32_t maxSize, Poco::Logger& logger)
    : name_(name), maxSize_(maxSize), logger_(logger)
{
}

void MemoryStreamStorage::Queue::pushBack(Record const& record)
{
    // Copied before the lock, which the worker takes for every record it delivers.
    auto copy = std::make_unique<Sample>(*record.sample);
    std::uint32_t ignored = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (maxSize_ == 0 || records_.size() < maxSize_) {
            records_.push_back(Stored{std::move(copy), record.changeType, record.callerId});
            size_ = static_cast<std::uint32_t>(records_.size());
            return;
        }
        // With a limit of 2 and two records stored, the third is dropped and the count becomes 1;
        // it is copied out so that the logger runs without the lock.
        ignored = ++ignored_;
    }
    if (logger_.warning())
        logger_.warning(
            Poco::format("MemoryStreamStorage hit limit of %?u and ignored %?u %s samples in total", maxSize_,
                         ignored, std::string(name_)));
}

StreamStorage::Record MemoryStreamStorage::Queue::front() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The queue must not be empty here, as front() of an empty deque is undefined;
    // recordAvailable() has to be asked first, and the same holds for popFront().
    Stored const& front = records_.front();
    auto copy = std::make_unique<Sample>(*front.sample);
    Record record(copy.get(), front.changeType, front.callerId);
    copy.release();
    return record;
}

void MemoryStreamStorage::Queue::popFront()
{
    // Declared before the lock and so destroyed after it: the sample is freed once the mutex is
    // open again. clear() does the same with its whole deque.
    std::unique_ptr<Sample> released;
    std::lock_guard<std::mutex> lock(mutex_);
    released = std::move(records_.front().sample);
    records_.pop_front();
    size_ = static_cast<std::uint32_t>(records_.size());
}

void MemoryStreamStorage::Queue::clear()
{
    std::deque<Stored> dropped;
    std::lock_guard<std::mutex> lock(mutex_);
    dropped.swap(records_);
    size_ = 0;
}

void MemoryStreamStorage::flush() {}

void MemoryStreamStorage::truncate()
{
    incoming_.clear();
    outgoing_.clear();
}

std::uint32_t MemoryStreamStorage::maxSize() const
{
    return maxSize_;
}

void MemoryStreamStorage::setStats(BufferedStreamStats*)
{
    throw std::logic_error("Stats framework not implemented for `MemoryStreamStorage`");
}

} // namespace arvolt
