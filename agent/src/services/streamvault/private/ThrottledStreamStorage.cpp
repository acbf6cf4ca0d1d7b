/*
 * Limits delivery by hiding waiting records once the window's budget is used up. Each removal
 * counts against the limit, and a timer task on the descriptor's worker sets the count back and
 * wakes the worker if records wait. With "10/s", 25 waiting records need at least three windows:
 * 10, 10 and 5.
 */
#include "ThrottledStreamStorage.h"

#include "TaskDescriptor.h"

#include <Poco/NumberParser.h>
#include <Poco/RegularExpression.h>

#include <stdexcept>

namespace arvolt {

ThrottlingTimerTask::ThrottlingTimerTask(ThrottledStreamStorage* storage) : storage_(storage) {}

void ThrottlingTimerTask::run()
{
    storage_->reset();
}

void ThrottlingTimerTask::finalize()
{
    storage_->descriptorGone();
}

namespace {

std::uint64_t parseThrottle(std::string const& throttle)
{
    Poco::RegularExpression expression("^(\\d+)/s$");
    std::vector<std::string> captured;
    // Two strings mean a match: for "10/s" the whole text and then the digits "10". "0/s" passes
    // too and lets no record through.
    if (expression.split(throttle, captured) != 2)
        throw std::runtime_error("'" + throttle + "' is not a valid throttling expression");
    return Poco::NumberParser::parseUnsigned64(captured[1]);
}

} // namespace

ThrottledStreamStorage::ThrottledStreamStorage(std::string const& throttle,
                                               std::shared_ptr<StreamStorage> storage,
                                               TaskDescriptor* descriptor)
    : ForwardingStreamStorage(std::move(storage)), descriptor_(descriptor), limit_(parseThrottle(throttle)),
      timerTask_(std::make_unique<ThrottlingTimerTask>(this))
{
    descriptor->addTimerTask(timerTask_.get(), 1000);
}

ThrottledStreamStorage::~ThrottledStreamStorage()
{
    // A descriptor that outlives this storage must not reach the task any more.
    if (TaskDescriptor* descriptor = descriptor_)
        descriptor->removeTimerTask(timerTask_.get());
}

bool ThrottledStreamStorage::spent() const
{
    return delivered_ >= limit_;
}

void ThrottledStreamStorage::reset()
{
    // Cleared before notify(), so that the pass it causes finds the budget open.
    delivered_ = 0;
    TaskDescriptor* descriptor = descriptor_;
    if (descriptor != nullptr && storage_->recordAvailableIncoming())
        descriptor->notify();
}

void ThrottledStreamStorage::descriptorGone()
{
    // From here on the destructor skips the removal and reset() wakes nobody.
    descriptor_ = nullptr;
}

void ThrottledStreamStorage::popFrontIncoming()
{
    // The limit is not checked here: callers must ask recordAvailableIncoming() first.
    ++delivered_;
    storage_->popFrontIncoming();
}

bool ThrottledStreamStorage::recordAvailableIncoming()
{
    return !spent() && storage_->recordAvailableIncoming();
}

std::uint32_t ThrottledStreamStorage::recordsCountIncoming()
{
    return spent() ? 0 : storage_->recordsCountIncoming();
}

} // namespace arvolt
