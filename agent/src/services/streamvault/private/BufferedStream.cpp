/*
 * Puts a stored queue between a source stream and this stream's subscribers, in both directions.
 * Pushes and source changes are stored on the caller's thread and then wake the descriptor, whose
 * worker calls run() to empty the outgoing queue first and the incoming one after it. Besides the
 * descriptor's own working state, run() is held back by active_, set from the observed stream's
 * samples, and by two gates: the delivery gate stops incoming records only, the storage gate stops
 * both queues. Each gate reopens through a timer on the descriptor.
 */
#include "BufferedStream.h"

#include "BufferedStreamStats.h"
#include "Storage.h"
#include "TaskDescriptor.h"

#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/SubscriptionRules.h>
#include <utilh/getWhat.h>

#include <Poco/Delegate.h>
#include <Poco/Format.h>
#include <Poco/Logger.h>

#include <stdexcept>

namespace arvolt {

// A failed delivery holds the incoming queue back until the descriptor's timer opens it again;
// the generation keeps an old timer from opening a newer wait.
struct BufferedStream::RetryGate
{
    std::atomic<bool> closed{false};
    // Example: a failure closes the gate as generation 1, a renewed activation makes it 2 and
    // opens it, and the next failure closes it as 3; the first timer then compares 3 with 1 and
    // leaves the gate shut.
    std::atomic<unsigned long> generation{0};
};

namespace {

std::string const& checkedName(std::string const& name)
{
    if (name.empty())
        throw std::invalid_argument("Stream name cannot be empty");
    return name;
}

bool activeOf(core::streamcore::Sample const& sample)
{
    return sample.GetBool(sample.EntryId("Active"), 0);
}

} // namespace

BufferedStream::BufferedStream(Poco::Logger& logger, std::string const& name, IStream& source,
                               IStream& observed, TaskDescriptor* descriptor,
                               std::shared_ptr<StreamStorage> storage)
    : IStream(source.streamType()), name_(checkedName(name)), source_(source), observed_(observed),
      descriptor_(descriptor), storage_(std::move(storage)), logger_(logger), retryDelay_(10, 1000, 10),
      retryGate_(std::make_shared<RetryGate>()), storageDelay_(10, 1000, 10),
      storageGate_(std::make_shared<RetryGate>())
{
    observed_.subscribe(statusSubscription());
    // A history stream already holding a sample would otherwise keep us inactive until its next push.
    if (auto* history = dynamic_cast<HistoryStream*>(&observed_)) {
        try {
            if (!history->empty())
                active_ = activeOf(history->getLatest());
        } catch (std::exception const&) {
            // Same as a pushed sample without "Active": the state stays as it was.
        }
    }
    try {
        source_.subscribe(sourceSubscription());
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the first
        // subscription has to be undone by hand or it would keep a pointer to a dead stream.
        observed_.unsubscribe(statusSubscription());
        throw;
    }
}

BufferedStream::~BufferedStream()
{
    // Still registered with a running worker: it must not run this stream any more.
    TaskDescriptor* descriptor = nullptr;
    {
        std::lock_guard<std::mutex> lock(descriptorMutex_);
        descriptor = descriptor_.exchange(nullptr);
    }
    // Called without descriptorMutex_, because finalize(), which the descriptor calls when it lets
    // a task go, takes that same non-recursive mutex.
    if (descriptor != nullptr)
        descriptor->removeTask(this);
    // An exception leaving a destructor ends the program, so both kinds of failure end in the log;
    // the first handler can also say how many records were not written.
    try {
        storage_->flush();
    } catch (FlushFailedException const& e) {
        logger_.error(Poco::format("BufferedStream \"%s\" could not write %u records to its storage: %s",
                                   name_, static_cast<unsigned>(e.unwritten()), std::string(e.what())));
    } catch (std::exception const& e) {
        logger_.error(
            Poco::format("BufferedStream \"%s\" could not flush its storage: %s", name_, utilh::getWhat(e)));
    }
    storage_.reset();
    dropSubscriptions();
}

BufferedStream::StreamSubscription BufferedStream::statusSubscription()
{
    return StreamSubscription(core::streamcore::Always(),
                              Poco::delegate(this, &BufferedStream::onStatusChanged));
}

BufferedStream::StreamSubscription BufferedStream::sourceSubscription()
{
    return StreamSubscription(core::streamcore::Always(),
                              Poco::delegate(this, &BufferedStream::onSourceChanged));
}

void BufferedStream::onStatusChanged(SubscriptionArgs& args)
{
    if (args.changeType != core::streamcore::NewSample)
        return;
    bool const active = activeOf(args.sample);
    active_ = active;
    // Opens the delivery gate before the wake below, so that the pass it starts does not stop at a
    // wait left over from an earlier failure.
    if (active)
        clearRetry();
    wake();
}

void BufferedStream::onSourceChanged(SubscriptionArgs& args)
{
    storage_->pushBackIncoming(StreamStorage::Record(&args.sample, args.changeType, args.callerId));
    wakeIfActive();
}

void BufferedStream::pushNew(Sample const& sample, CallerId const& callerId)
{
    storage_->pushBackOutcoming(StreamStorage::Record(&sample, core::streamcore::NewSample, callerId));
    wakeIfActive();
}

// While delivery is off a pass finds nothing to do, and waking the worker for every push cost more
// than the push (about 10 us on a loaded machine); turning delivery on wakes it. A push that reads
// false here was stored before the activation that the worker's next pass follows.
void BufferedStream::wakeIfActive()
{
    if (active_)
        wake();
}

void BufferedStream::wake()
{
    // Held across notify() so that the destructor or finalize() cannot clear the pointer between
    // the test and the call.
    std::lock_guard<std::mutex> lock(descriptorMutex_);
    if (TaskDescriptor* descriptor = descriptor_)
        descriptor->notify();
}

void BufferedStream::finalize()
{
    observed_.unsubscribe(statusSubscription());
    source_.unsubscribe(sourceSubscription());
    std::lock_guard<std::mutex> lock(descriptorMutex_);
    descriptor_ = nullptr;
}

std::shared_ptr<StreamStorage> BufferedStream::streamStorage() const
{
    return storage_;
}

std::string const& BufferedStream::name() const
{
    return name_;
}

bool BufferedStream::active() const
{
    return active_;
}

unsigned BufferedStream::retryDelay() const
{
    std::lock_guard<std::mutex> lock(retryMutex_);
    return retryDelay_.value();
}

unsigned BufferedStream::storageRetryDelay() const
{
    std::lock_guard<std::mutex> lock(retryMutex_);
    return storageDelay_.value();
}

// One pass of the worker. A StorageErrorException from either queue closes the storage gate, while
// a pass that reaches the end, even one cut short by a failed notification, counts as the storage
// working again.
void BufferedStream::run()
{
    TaskDescriptor* descriptor = descriptor_;
    if (descriptor == nullptr || !descriptor->working() || !active_ || storageGate_->closed)
        return;
    try {
        deliverOutgoing(*descriptor);
        if (!descriptor->working() || !active_)
            return;
        deliverIncoming(*descriptor);
    } catch (Storage::StorageErrorException const& e) {
        storageFailed(*descriptor, e);
        return;
    }
    storageWorked();
}

void BufferedStream::deliverOutgoing(TaskDescriptor& descriptor)
{
    while (descriptor.working() && storage_->recordAvailableOutcoming()) {
        StreamStorage::Record record = storage_->copyFrontOutcoming();
        record.dispose = true;
        // Removed before the push: a push that fails half way has reached the source already.
        storage_->popFrontOutcoming();
        if (record.changeType != core::streamcore::NewSample)
            continue;
        source_.pushNew(*record.sample, record.callerId);
        if (BufferedStreamStats* stats = storage_->stats())
            stats->signalPushed();
    }
}

void BufferedStream::deliverIncoming(TaskDescriptor& descriptor)
{
    for (;;) {
        if (!descriptor.working() || !active_ || retryGate_->closed || !storage_->recordAvailableIncoming())
            return;
        StreamStorage::Record record = storage_->copyFrontIncoming();
        record.dispose = true;
        try {
            notify(record.changeType, *record.sample, record.callerId);
        } catch (std::exception const& e) {
            if (logger_.warning())
                logger_.warning(Poco::format("BufferedStream \"%s\" notification failed with message '%s'.",
                                             name_, utilh::getWhat(e)));
            retryLater(descriptor);
            return;
        }
        // Delivery was switched off while subscribers were being notified, so the record stays at
        // the front; the check at the top of the loop then returns, and the same record is
        // delivered again after the next activation.
        if (!active_)
            continue;
        storage_->popFrontIncoming();
        {
            std::lock_guard<std::mutex> lock(retryMutex_);
            retryDelay_.reset();
        }
        if (BufferedStreamStats* stats = storage_->stats())
            stats->signalNotified();
    }
}

void BufferedStream::retryLater(TaskDescriptor& descriptor)
{
    closeFor(retryGate_, retryDelay_, descriptor);
}

// Closes the gate until the descriptor's timer opens it again after the delay, which grows.
void BufferedStream::closeFor(std::shared_ptr<RetryGate> const& gate, DelayCalculator& delay,
                              TaskDescriptor& descriptor)
{
    long wait = 0;
    {
        std::lock_guard<std::mutex> lock(retryMutex_);
        // The present value is used for this wait and calculate() prepares the next one, so
        // retryDelay() and storageRetryDelay() report what the next failure will wait.
        wait = static_cast<long>(delay.value());
        delay.calculate();
    }
    std::shared_ptr<RetryGate> held = gate;
    unsigned long const generation = ++held->generation;
    // Closed before the timer is scheduled; the other way round, a timer that fires at once could
    // open the gate first and leave it closed with nothing left to open it.
    held->closed = true;
    TaskDescriptor* timer = &descriptor;
    // The callback shares ownership of the gate and does not capture this stream, so the gate
    // still exists if the stream is destroyed during the wait.
    timer->schedule(wait, [held, generation, timer] {
        if (held->generation == generation) {
            held->closed = false;
            timer->notify();
        }
    });
}

// Only the first failure of a series is logged. With three failed passes in a row the counter goes
// from 0 to 3 with one warning, and the next good pass reports 3 failed attempts and sets it back
// to 0.
void BufferedStream::storageFailed(TaskDescriptor& descriptor, std::exception const& e)
{
    if (storageFailures_++ == 0)
        warnStorage(e);
    closeFor(storageGate_, storageDelay_, descriptor);
}

void BufferedStream::storageWorked()
{
    if (storageFailures_ == 0)
        return;
    if (logger_.notice())
        logger_.notice(
            Poco::format("BufferedStream \"%s\" reaches its storage again after %lu failed attempts", name_,
                         storageFailures_));
    storageFailures_ = 0;
    std::lock_guard<std::mutex> lock(retryMutex_);
    storageDelay_.reset();
}

void BufferedStream::clearRetry()
{
    {
        std::lock_guard<std::mutex> lock(retryMutex_);
        retryDelay_.reset();
    }
    // A timer still pending from the last failure no longer matches and does nothing. The storage
    // gate is left alone, so an activation does not cut short a wait for the storage.
    ++retryGate_->generation;
    retryGate_->closed = false;
}

void BufferedStream::warnStorage(std::exception const& e)
{
    if (logger_.warning())
        logger_.warning("BufferedStream \"" + name_ +
                        "\" could not access the storage. Assume strong possibility of data loss and/or "
                        "inconsistency. Sorry. Here's some details: " +
                        utilh::getWhat(e));
}

} // namespace arvolt
