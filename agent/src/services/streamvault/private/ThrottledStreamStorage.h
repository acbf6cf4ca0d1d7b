#pragma once

#include "ForwardingStreamStorage.h"
#include "ITask.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace arvolt {

class TaskDescriptor;
class ThrottledStreamStorage;

// Opens the throttle's window again, on the stream's worker every 1000 ms.
class ThrottlingTimerTask : public ITask
{
public:
    explicit ThrottlingTimerTask(ThrottledStreamStorage* storage);
    void run() override;
    // The descriptor lets the task go: it is gone, or going.
    void finalize() override;

private:
    ThrottledStreamStorage* storage_;
};

// Lets at most N incoming records per window ("N/s") be removed, that is delivered; everything
// else goes straight to the storage beneath.
class ThrottledStreamStorage : public ForwardingStreamStorage
{
public:
    // std::runtime_error for a text that is not digits followed by "/s".
    ThrottledStreamStorage(std::string const& throttle, std::shared_ptr<StreamStorage> storage,
                           TaskDescriptor* descriptor);
    ~ThrottledStreamStorage() override;

    void popFrontIncoming() override;
    bool recordAvailableIncoming() override;
    // Hidden while the budget is spent; inner() tells the storage's own count.
    std::uint32_t recordsCountIncoming() override;

    void reset();
    void descriptorGone();

private:
    bool spent() const;

    std::atomic<TaskDescriptor*> descriptor_;
    std::atomic<std::uint64_t> delivered_{0};
    std::uint64_t limit_;
    std::unique_ptr<ThrottlingTimerTask> timerTask_;
};

} // namespace arvolt
