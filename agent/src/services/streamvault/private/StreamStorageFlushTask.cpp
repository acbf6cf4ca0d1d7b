/*
 * Flushes a storage on a descriptor's thread and turns failures into delayed retries. The
 * needsFlush event does no work itself: it notifies the descriptor, which leads to run(), and a
 * failed run goes through failed() to schedule another notification. The storage is held weakly,
 * so the task does not keep it alive.
 */
#include "StreamStorageFlushTask.h"

#include "StreamStorage.h"
#include "TaskDescriptor.h"

#include <utilh/getWhat.h>

#include <Poco/Delegate.h>
#include <Poco/Format.h>
#include <Poco/Logger.h>

namespace arvolt {

StreamStorageFlushTask::StreamStorageFlushTask(Poco::Logger& logger, std::string const& name,
                                               std::weak_ptr<StreamStorage> storage,
                                               TaskDescriptor* descriptor)
    : logger_(logger), name_(name), storage_(std::move(storage)), descriptor_(descriptor),
      retryDelay_(10, 1000, 10), retryPending_(std::make_shared<std::atomic<bool>>(false))
{
}

// Unsubscribing keeps the event from calling a deleted task; if the storage is gone, so is its
// event.
StreamStorageFlushTask::~StreamStorageFlushTask()
{
    if (auto storage = storage_.lock())
        storage->needsFlush -= Poco::delegate(this, &StreamStorageFlushTask::onNeedsFlush);
}

void StreamStorageFlushTask::run()
{
    std::shared_ptr<StreamStorage> storage = storage_.lock();
    if (!storage)
        return;
    // FlushFailedException is caught first because it also is a std::exception and would lose its
    // count of unwritten records in the general handler, which reports 0.
    try {
        storage->flush();
    } catch (FlushFailedException const& e) {
        failed(e.what(), e.unwritten());
        return;
    } catch (std::exception const& e) {
        failed(utilh::getWhat(e), 0);
        return;
    }
    if (failures_ == 0)
        return;
    if (logger_.notice())
        logger_.notice(
            Poco::format("StreamVault flushed the storage of stream \"%s\" again after %lu failed attempts",
                         name_, failures_));
    failures_ = 0;
    retryDelay_.reset();
}

void StreamStorageFlushTask::failed(std::string const& reason, std::uint32_t unwritten)
{
    if (failures_++ == 0)
        logger_.error(
            Poco::format("StreamVault could not flush the storage of stream \"%s\"; %u records wait to "
                         "be written: %s",
                         name_, static_cast<unsigned>(unwritten), reason));
    // exchange() returns the old value, so a failure during a pending retry neither schedules a
    // second one nor lengthens the delay.
    if (retryPending_->exchange(true))
        return;
    long const wait = static_cast<long>(retryDelay_.value());
    retryDelay_.calculate();
    std::shared_ptr<std::atomic<bool>> pending = retryPending_;
    TaskDescriptor* descriptor = descriptor_;
    // The callback captures the shared flag and the descriptor, not this, so it does not depend on
    // the task still existing. The flag is cleared before notify() so that the run it causes can
    // schedule the next retry.
    descriptor->schedule(wait, [pending, descriptor] {
        *pending = false;
        descriptor->notify();
    });
}

void StreamStorageFlushTask::onNeedsFlush(void const*)
{
    descriptor_->notify();
}

} // namespace arvolt
