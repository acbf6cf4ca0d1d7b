#include <arvolt/parcelkit/SampleDataCacheAV.h>
#include <arvolt/parcelkit/StreamHandlerAV.h>
#include <arvolt/parcelkit/TypeHandlerAV.h>

#include <memory>
#include <typeinfo>

namespace arvolt {

namespace {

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

StreamHandler* SampleDataCacheAV::addStream(std::string const& name, std::string const& rule,
                                            core::streamcore::StreamType& type,
                                            core::streamcore::StreamRepository* repository)
{
    Locked lock(mutex);
    TypeHandlerAV* typeHandler = nullptr;
    for (TypeHandler* handler : typeHandlers) {
        auto& candidate = dynamic_cast<TypeHandlerAV&>(*handler);
        if (candidate.streamType() == &type) {
            typeHandler = &candidate;
            break;
        }
    }
    if (typeHandler == nullptr) {
        typeHandler = new TypeHandlerAV(type);
        typeHandlers.push_back(typeHandler);
    }
    auto handler = std::make_unique<StreamHandlerAV>(name, rule, repository, *this, *typeHandler);
    streamHandlers.push_back(handler.get());
    return handler.release();
}

void SampleDataCacheAV::unsubscribe()
{
    Locked lock(mutex);
    for (StreamHandler* handler : streamHandlers)
        dynamic_cast<StreamHandlerAV&>(*handler).unsubscribe();
}

} // namespace arvolt
