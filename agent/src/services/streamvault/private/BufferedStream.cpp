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
      retryGate_(std::make_shared<RetryGate>())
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
        observed_.unsubscribe(statusSubscription());
        throw;
    }
}

BufferedStream::~BufferedStream()
{
    try {
        storage_->flush();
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
    if (active)
        clearRetry();
    wake();
}

void BufferedStream::onSourceChanged(SubscriptionArgs& args)
{
    storage_->pushBackIncoming(StreamStorage::Record(&args.sample, args.changeType, args.callerId));
    wake();
}

void BufferedStream::pushNew(Sample const& sample, CallerId const& callerId)
{
    storage_->pushBackOutcoming(StreamStorage::Record(&sample, core::streamcore::NewSample, callerId));
    wake();
}

void BufferedStream::wake()
{
    std::lock_guard<std::mutex> lock(descriptorMutex_);
    if (descriptor_ != nullptr)
        descriptor_->notify();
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

void BufferedStream::run()
{
    TaskDescriptor* descriptor = descriptor_;
    if (descriptor == nullptr || !descriptor->working() || !active_)
        return;
    deliverOutgoing();
    if (!descriptor->working() || !active_)
        return;
    deliverIncoming();
}

void BufferedStream::deliverOutgoing()
{
    TaskDescriptor& descriptor = *descriptor_;
    try {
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
    } catch (Storage::StorageErrorException const& e) {
        warnStorage(e);
        descriptor.notify();
    }
}

void BufferedStream::deliverIncoming()
{
    TaskDescriptor& descriptor = *descriptor_;
    try {
        for (;;) {
            if (!descriptor.working() || !active_ || retryGate_->closed ||
                !storage_->recordAvailableIncoming())
                return;
            StreamStorage::Record record = storage_->copyFrontIncoming();
            record.dispose = true;
            try {
                notify(record.changeType, *record.sample, record.callerId);
            } catch (std::exception const& e) {
                if (logger_.warning())
                    logger_.warning(
                        Poco::format("BufferedStream \"%s\" notification failed with message '%s'.", name_,
                                     utilh::getWhat(e)));
                retryLater();
                return;
            }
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
    } catch (Storage::StorageErrorException const& e) {
        warnStorage(e);
        descriptor.notify();
    }
}

void BufferedStream::retryLater()
{
    long delay = 0;
    {
        std::lock_guard<std::mutex> lock(retryMutex_);
        delay = static_cast<long>(retryDelay_.value());
        retryDelay_.calculate();
    }
    std::shared_ptr<RetryGate> gate = retryGate_;
    unsigned long const generation = ++gate->generation;
    gate->closed = true;
    TaskDescriptor* descriptor = descriptor_;
    descriptor->schedule(delay, [gate, generation, descriptor] {
        if (gate->generation == generation) {
            gate->closed = false;
            descriptor->notify();
        }
    });
}

void BufferedStream::clearRetry()
{
    {
        std::lock_guard<std::mutex> lock(retryMutex_);
        retryDelay_.reset();
    }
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
