#pragma once

#include "ITask.h"

#include <memory>
#include <string>

namespace Poco {
class Logger;
}

namespace arvolt {

class StreamStorage;
class TaskDescriptor;

// Flushes one storage on its flush thread, when the storage asks and on its period.
class StreamStorageFlushTask : public ITask
{
public:
    StreamStorageFlushTask(Poco::Logger& logger, std::string const& name,
                           std::weak_ptr<StreamStorage> storage, TaskDescriptor* descriptor);
    ~StreamStorageFlushTask() override;

    void run() override;
    void onNeedsFlush(void const* sender);

private:
    Poco::Logger& logger_;
    std::string name_;
    std::weak_ptr<StreamStorage> storage_;
    TaskDescriptor* descriptor_;
};

} // namespace arvolt
