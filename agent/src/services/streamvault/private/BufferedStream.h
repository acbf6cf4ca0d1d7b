#pragma once

#include "ITask.h"
#include "StreamStorage.h"

#include <arvolt/service/DelayCalculator.h>
#include <arvolt/service/ServiceForward.h>
#include <arvolt/streamcore/IStream.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace arvolt {

class TaskDescriptor;

// Stores every change of its source stream and delivers the stored changes, oldest first and at
// least once, to its own subscribers on its descriptor's worker; samples pushed into it go back
// to the source stream the same way, at most once. Nothing moves while the observed stream's
// latest sample says "Active" false.
class BufferedStream : public IStream, public ITask
{
public:
    using SubscriptionArgs = core::streamcore::SubscriptionArgs;

    // Subscribes to the observed stream, then to the source stream. The caller registers the
    // stream with the descriptor.
    BufferedStream(Poco::Logger& logger, std::string const& name, IStream& source, IStream& observed,
                   TaskDescriptor* descriptor, std::shared_ptr<StreamStorage> storage);
    // Flushes the storage; what it could not write is logged.
    ~BufferedStream() override;

    void pushNew(Sample const& sample, CallerId const& callerId) override;
    using IStream::pushNew;

    void run() override;
    // Unsubscribes from both streams and lets the descriptor go: later pushes are stored only.
    void finalize() override;

    std::shared_ptr<StreamStorage> streamStorage() const;
    std::string const& name() const;
    bool active() const;
    // How long the next failed delivery waits before it is tried again (milliseconds).
    unsigned retryDelay() const;
    // How long the queues wait after the next storage failure (milliseconds).
    unsigned storageRetryDelay() const;

private:
    struct RetryGate;

    void onStatusChanged(SubscriptionArgs& args);
    void onSourceChanged(SubscriptionArgs& args);
    void wake();
    void wakeIfActive();
    void deliverOutgoing(TaskDescriptor& descriptor);
    void deliverIncoming(TaskDescriptor& descriptor);
    void retryLater(TaskDescriptor& descriptor);
    void clearRetry();
    void closeFor(std::shared_ptr<RetryGate> const& gate, DelayCalculator& delay, TaskDescriptor& descriptor);
    void storageFailed(TaskDescriptor& descriptor, std::exception const& e);
    void storageWorked();
    void warnStorage(std::exception const& e);
    StreamSubscription statusSubscription();
    StreamSubscription sourceSubscription();

    std::string name_;
    IStream& source_;
    IStream& observed_;
    std::atomic<bool> active_{false};
    std::mutex descriptorMutex_;
    std::atomic<TaskDescriptor*> descriptor_;
    std::shared_ptr<StreamStorage> storage_;
    Poco::Logger& logger_;
    mutable std::mutex retryMutex_;
    DelayCalculator retryDelay_;
    std::shared_ptr<RetryGate> retryGate_;
    // A failing storage (a full or damaged disk) holds both queues back the same way; its
    // failures are counted on the worker and logged when the state changes.
    DelayCalculator storageDelay_;
    std::shared_ptr<RetryGate> storageGate_;
    unsigned long storageFailures_ = 0;
};

} // namespace arvolt
