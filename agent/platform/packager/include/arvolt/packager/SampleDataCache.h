#pragma once

#include <arvolt/packager/Interfaces.h>

#include <cstddef>
#include <functional>
#include <vector>

namespace arvolt {

// Caches sample records of its streams and builds packages of them. A trigger (0 is off) calls the
// package callback on the thread of the addSample that reached it, after the mutex is released.
class SampleDataCache
{
public:
    explicit SampleDataCache(std::function<void()> packageDue);
    virtual ~SampleDataCache();
    SampleDataCache(SampleDataCache const&) = delete;
    SampleDataCache& operator=(SampleDataCache const&) = delete;

    // Owned; the shapes of a package list them in this order.
    std::vector<StreamHandler*> streamHandlers;
    std::vector<TypeHandler*> typeHandlers;
    // Owned; null means no locking.
    SimpleMutex* mutex = nullptr;

    // Caches a copy with the handler's position as stream index; the handler must be in the list.
    void addSample(SampleDataHelper& sample, StreamHandler& handler);
    void setTriggerCount(unsigned count);
    void setTriggerSize(unsigned size);
    void setLogger(SimpleLogger* logger);
    void setPackageHeader(IPackageHeader* header);

    // Empty when nothing is cached; else header, shapes and samples, and the cache is emptied.
    std::vector<char> createPackage();
    void cleanup();

private:
    class Lock;

    std::function<void()> packageDue_;
    std::vector<SampleDataHelper> cached_;
    std::size_t cachedBytes_ = 0;
    unsigned triggerCount_ = 0;
    unsigned triggerSize_ = 0;
    SimpleLogger* logger_ = nullptr;
    IPackageHeader* header_ = nullptr;
};

} // namespace arvolt
