#pragma once

#include "ITask.h"

#include <arvolt/service/DelayCalculator.h>
#include <arvolt/service/ServiceForward.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace arvolt {

class StreamStorage;
class TaskDescriptor;

// Flushes one storage on its flush thread, when the storage asks and on its period. A failed
// flush is tried again on the descriptor's timer after a wait that grows; the failures are logged
// when they begin and, with their count, when they end.
class StreamStorageFlushTask : public ITask
{
public:
    StreamStorageFlushTask(Poco::Logger& logger, std::string const& name,
                           std::weak_ptr<StreamStorage> storage, TaskDescriptor* descriptor);
    ~StreamStorageFlushTask() override;

    void run() override;
    void onNeedsFlush(void const* sender);

private:
    void failed(std::string const& reason, std::uint32_t unwritten);

    Poco::Logger& logger_;
    std::string name_;
    std::weak_ptr<StreamStorage> storage_;
    TaskDescriptor* descriptor_;
    // Touched on the flush thread only.
    unsigned long failures_ = 0;
    DelayCalculator retryDelay_;
    std::shared_ptr<std::atomic<bool>> retryPending_;
};

} // namespace arvolt
