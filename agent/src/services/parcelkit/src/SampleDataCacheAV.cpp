/*
 * Connects streams of a repository to the sample cache. addStream finds or creates the handler of
 * the stream's type, lists a new stream handler under the mutex and then subscribes it;
 * unsubscribe walks a copy of that list. In between, samples arrive through the stream handlers.
 */
#include <arvolt/parcelkit/SampleDataCacheAV.h>
#include <arvolt/parcelkit/StreamHandlerAV.h>
#include <arvolt/parcelkit/TypeHandlerAV.h>

#include <algorithm>
#include <memory>
#include <typeinfo>

namespace arvolt {

namespace {

// Holds the mutex for one scope; with a null pointer it does nothing, so a cache without a mutex
// works unlocked.
class Locked
{
public:
    explicit Locked(SimpleMutex* mutex) : mutex_(mutex)
    {
        if (mutex_)
            mutex_->lock();
    }
    ~Locked()
    {
        if (mutex_)
            mutex_->unlock();
    }
    Locked(Locked const&) = delete;
    Locked& operator=(Locked const&) = delete;

private:
    SimpleMutex* mutex_;
};

} // namespace

// Subscribing and unsubscribing take the stream's lock, which a notification holds while it hands a
// sample to this cache under the cache's mutex: both happen after the mutex is released.
StreamHandler* SampleDataCacheAV::addStream(std::string const& name, std::string const& rule,
                                            core::streamcore::StreamType& type,
                                            core::streamcore::StreamRepository* repository)
{
    StreamHandlerAV* added = nullptr;
    {
        Locked lock(mutex);
        TypeHandlerAV* typeHandler = nullptr;
        for (TypeHandler* handler : typeHandlers) {
            auto& candidate = dynamic_cast<TypeHandlerAV&>(*handler);
            // Matched by address, so streams share a type handler only if they share the type
            // object.
            if (candidate.streamType() == &type) {
                typeHandler = &candidate;
                break;
            }
        }
        if (typeHandler == nullptr) {
            typeHandler = new TypeHandlerAV(type);
            typeHandlers.push_back(typeHandler);
        }
        // The unique_ptr frees the handler if push_back throws.
        auto handler = std::make_unique<StreamHandlerAV>(name, rule, repository, *this, *typeHandler);
        streamHandlers.push_back(handler.get());
        added = handler.release();
    }
    try {
        added->subscribe();
    } catch (...) {
        {
            // A failed subscription takes the handler out of the list before deleting it, so the
            // list keeps no dangling pointer; the type handler remains.
            Locked lock(mutex);
            streamHandlers.erase(std::find(streamHandlers.begin(), streamHandlers.end(), added));
        }
        delete added;
        throw;
    }
    return added;
}

void SampleDataCacheAV::unsubscribe()
{
    std::vector<StreamHandler*> handlers;
    {
        Locked lock(mutex);
        handlers = streamHandlers;
    }
    for (StreamHandler* handler : handlers)
        dynamic_cast<StreamHandlerAV&>(*handler).unsubscribe();
}

} // namespace arvolt
