#include "StreamStorageFlushTask.h"

#include "StreamStorage.h"
#include "TaskDescriptor.h"

#include <Poco/Delegate.h>

namespace arvolt {

StreamStorageFlushTask::StreamStorageFlushTask(Poco::Logger& logger, std::string const& name,
                                               std::weak_ptr<StreamStorage> storage,
                                               TaskDescriptor* descriptor)
    : logger_(logger), name_(name), storage_(std::move(storage)), descriptor_(descriptor)
{
}

StreamStorageFlushTask::~StreamStorageFlushTask()
{
    if (auto storage = storage_.lock())
        storage->needsFlush -= Poco::delegate(this, &StreamStorageFlushTask::onNeedsFlush);
}

void StreamStorageFlushTask::run()
{
    if (auto storage = storage_.lock())
        storage->flush();
}

void StreamStorageFlushTask::onNeedsFlush(void const*)
{
    descriptor_->notify();
}

} // namespace arvolt
