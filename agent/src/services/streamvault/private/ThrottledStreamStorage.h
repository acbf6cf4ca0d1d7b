#pragma once

#include "ITask.h"
#include "StreamStorage.h"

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
class ThrottledStreamStorage : public StreamStorage
{
public:
    // std::runtime_error for a text that is not digits followed by "/s".
    ThrottledStreamStorage(std::string const& throttle, std::shared_ptr<StreamStorage> storage,
                           TaskDescriptor* descriptor);
    ~ThrottledStreamStorage() override;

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
    std::uint32_t flushFrequency() const override;
    bool needsBackgroundThread() const override;
    BufferedStreamStats* stats() const override;
    void setStats(BufferedStreamStats* stats) override;

    void reset();
    void descriptorGone();
    void onNeedsFlush(void const* sender);
    // The storage beneath, whose count is not hidden by a spent budget.
    std::shared_ptr<StreamStorage> inner() const;

private:
    bool spent() const;

    std::shared_ptr<StreamStorage> storage_;
    std::atomic<TaskDescriptor*> descriptor_;
    std::atomic<std::uint64_t> delivered_{0};
    std::uint64_t limit_;
    std::unique_ptr<ThrottlingTimerTask> timerTask_;
};

} // namespace arvolt
