#include "MemoryStreamStorage.h"

#include <Poco/Format.h>
#include <Poco/Logger.h>

#include <stdexcept>

namespace arvolt {

MemoryStreamStorage::MemoryStreamStorage(StreamType*, std::int32_t maxSize, Poco::Logger& logger)
    : maxSize_(static_cast<std::uint32_t>(maxSize)), logger_(logger)
{
}

MemoryStreamStorage::~MemoryStreamStorage() = default;

void MemoryStreamStorage::pushBack(Queue& queue, Record const& record, char const* queueName)
{
    // Copied before the lock, which the worker takes for every record it delivers.
    auto copy = std::make_unique<Sample>(*record.sample);
    std::uint32_t ignored = 0;
    {
        std::lock_guard<std::mutex> lock(queue.mutex);
        if (maxSize_ == 0 || queue.records.size() < maxSize_) {
            queue.records.push_back(Stored{std::move(copy), record.changeType, record.callerId});
            queue.size = static_cast<std::uint32_t>(queue.records.size());
            return;
        }
        ignored = ++queue.ignored;
    }
    if (logger_.warning())
        logger_.warning(
            Poco::format("MemoryStreamStorage hit limit of %?u and ignored %?u %s samples in total", maxSize_,
                         ignored, std::string(queueName)));
}

StreamStorage::Record MemoryStreamStorage::copyFront(Queue const& queue)
{
    std::lock_guard<std::mutex> lock(queue.mutex);
    Stored const& front = queue.records.front();
    auto copy = std::make_unique<Sample>(*front.sample);
    Record record(copy.get(), front.changeType, front.callerId);
    copy.release();
    return record;
}

void MemoryStreamStorage::popFront(Queue& queue)
{
    std::unique_ptr<Sample> released;
    std::lock_guard<std::mutex> lock(queue.mutex);
    released = std::move(queue.records.front().sample);
    queue.records.pop_front();
    queue.size = static_cast<std::uint32_t>(queue.records.size());
}

std::uint32_t MemoryStreamStorage::count(Queue const& queue)
{
    return queue.size;
}

void MemoryStreamStorage::pushBackIncoming(Record const& record)
{
    pushBack(incoming_, record, "incoming");
}

StreamStorage::Record MemoryStreamStorage::copyFrontIncoming() const
{
    return copyFront(incoming_);
}

void MemoryStreamStorage::popFrontIncoming()
{
    popFront(incoming_);
}

bool MemoryStreamStorage::recordAvailableIncoming()
{
    return count(incoming_) > 0;
}

std::uint32_t MemoryStreamStorage::recordsCountIncoming()
{
    return count(incoming_);
}

void MemoryStreamStorage::pushBackOutcoming(Record const& record)
{
    pushBack(outgoing_, record, "outcoming");
}

StreamStorage::Record MemoryStreamStorage::copyFrontOutcoming() const
{
    return copyFront(outgoing_);
}

void MemoryStreamStorage::popFrontOutcoming()
{
    popFront(outgoing_);
}

bool MemoryStreamStorage::recordAvailableOutcoming()
{
    return count(outgoing_) > 0;
}

std::uint32_t MemoryStreamStorage::recordsCountOutcoming()
{
    return count(outgoing_);
}

void MemoryStreamStorage::flush() {}

void MemoryStreamStorage::truncate()
{
    for (Queue* queue : {&incoming_, &outgoing_}) {
        std::deque<Stored> dropped;
        std::lock_guard<std::mutex> lock(queue->mutex);
        dropped.swap(queue->records);
        queue->size = 0;
    }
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
