/*
 * Collects samples under an optional mutex and turns them into one binary package on demand.
 * addSample stamps a sample with the position of its stream handler and reports through a callback
 * when a count or byte trigger is reached; it doesn't build the package itself. createPackage
 * writes the optional header, the shapes and the samples in that order, then empties the cache.
 * Handlers must keep their positions between the two calls, or stamped indexes would point to
 * other streams.
 */
#include "Encoding.h"

#include <arvolt/packager/PackageFormat.h>
#include <arvolt/packager/SampleDataCache.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace arvolt {

// Holds the cache's mutex, when one is set, for one scope.
class SampleDataCache::Lock
{
public:
    explicit Lock(SimpleMutex* mutex) : mutex_(mutex)
    {
        if (mutex_)
            mutex_->lock();
    }
    ~Lock()
    {
        if (mutex_)
            mutex_->unlock();
    }
    Lock(Lock const&) = delete;
    Lock& operator=(Lock const&) = delete;

private:
    SimpleMutex* mutex_;
};

SampleDataCache::SampleDataCache(std::function<void()> packageDue) : packageDue_(std::move(packageDue)) {}

SampleDataCache::~SampleDataCache()
{
    // Stream handlers refer to type handlers, so they are deleted first.
    for (StreamHandler* handler : streamHandlers)
        delete handler;
    for (TypeHandler* handler : typeHandlers)
        delete handler;
    delete logger_;
    delete header_;
    delete mutex;
}

void SampleDataCache::addSample(SampleDataHelper& sample, StreamHandler& handler)
{
    // Decided under the lock but acted on after its release, because the callback may lead to
    // createPackage, which takes the same mutex.
    bool due = false;
    {
        Lock lock(mutex);
        auto found = std::find(streamHandlers.begin(), streamHandlers.end(), &handler);
        if (found == streamHandlers.end())
            throw std::invalid_argument("stream handler \"" + handler.name() +
                                        "\" does not belong to this cache");
        sample.streamIndex = static_cast<std::uint16_t>(found - streamHandlers.begin());
        cached_.push_back(sample);
        for (auto const& entry : sample.entries)
            cachedBytes_ += entry.bytes.size();
        // A trigger of 0 is off. With a size trigger of 8 and samples of 4 bytes the second sample
        // is due, and so is each later one until the cache is emptied.
        due = (triggerCount_ != 0 && cached_.size() >= triggerCount_) ||
              (triggerSize_ != 0 && cachedBytes_ >= triggerSize_);
    }
    if (due && packageDue_)
        packageDue_();
}

void SampleDataCache::setTriggerCount(unsigned count)
{
    Lock lock(mutex);
    triggerCount_ = count;
}

void SampleDataCache::setTriggerSize(unsigned size)
{
    Lock lock(mutex);
    triggerSize_ = size;
}

void SampleDataCache::setLogger(SimpleLogger* logger)
{
    Lock lock(mutex);
    delete logger_;
    logger_ = logger;
}

void SampleDataCache::setPackageHeader(IPackageHeader* header)
{
    Lock lock(mutex);
    delete header_;
    header_ = header;
}

std::vector<char> SampleDataCache::createPackage()
{
    Lock lock(mutex);
    // Returns before the header is touched, so an empty call doesn't update it.
    if (cached_.empty())
        return {};
    SampleDataShapeHelper shapes;
    for (TypeHandler* type : typeHandlers)
        shapes.types.push_back(type->typeInfo());
    for (StreamHandler* stream : streamHandlers) {
        // Matched by address, not by name; the position found becomes the stream's type index.
        auto found = std::find(typeHandlers.begin(), typeHandlers.end(), &stream->typeHandler());
        if (found == typeHandlers.end())
            throw std::logic_error("type handler of stream \"" + stream->name() +
                                   "\" does not belong to this cache");
        shapes.streams.push_back({stream->name(), static_cast<std::uint16_t>(found - typeHandlers.begin())});
    }
    std::ostringstream out;
    if (header_) {
        header_->update();
        std::vector<char> head = header_->binary();
        out.write(head.data(), static_cast<std::streamsize>(head.size()));
    }
    packager::writeShapes(shapes, out);
    packager::writeSamples(cached_, out);
    std::string text = out.str();
    if (logger_ && logger_->is(7))
        logger_->log(7, "Package of " + std::to_string(cached_.size()) + " samples, " +
                            std::to_string(text.size()) + " bytes");
    // Emptied only after the writing is done: an exception above leaves the samples cached for
    // another call.
    cached_.clear();
    cachedBytes_ = 0;
    return std::vector<char>(text.begin(), text.end());
}

void SampleDataCache::cleanup()
{
    Lock lock(mutex);
    cached_.clear();
    cachedBytes_ = 0;
}

} // namespace arvolt
