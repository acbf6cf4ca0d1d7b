/*
 * Holds a stream's type and subscriptions and runs the matching callbacks on the thread that
 * pushes a sample. Subscription changes take the write lock and delivery takes the read lock,
 * while an atomic count lets a push without subscribers skip locking. Each thread also tracks the
 * streams it is currently notifying, so that a change that would block on itself throws instead.
 */
#include <arvolt/streamcore/IStream.h>

#include "IStreamPrivate.h"

#include <arvolt/serialization/Serializer.h>
#include <arvolt/streamcore/StreamType.h>

#include <algorithm>
#include <stdexcept>

namespace arvolt {

namespace {

// A notification of one stream on this thread; the scopes of nested notifications form a chain,
// innermost first. A subscription change on one of those streams would wait for the write lock under
// this thread's own read lock for ever.
class NotifyingScope
{
public:
    // The thread's chain is looked up once: the scope keeps where it lives.
    explicit NotifyingScope(IStreamPrivate const* stream)
        : stream_(stream), innermost_(&innermostOfThread), outer_(*innermost_)
    {
        *innermost_ = this;
    }
    // Scopes live on the stack and end in reverse order, so restoring the outer one removes
    // exactly this scope.
    ~NotifyingScope() { *innermost_ = outer_; }
    NotifyingScope(NotifyingScope const&) = delete;
    NotifyingScope& operator=(NotifyingScope const&) = delete;

    static bool notifying(IStreamPrivate const* stream)
    {
        // The whole chain counts, not just its head: if a callback of stream A pushes to B and a
        // callback of B changes A, the chain is B, A and the change is refused.
        for (NotifyingScope const* scope = innermostOfThread; scope != nullptr; scope = scope->outer_)
            if (scope->stream_ == stream)
                return true;
        return false;
    }

private:
    IStreamPrivate const* const stream_;
    NotifyingScope** const innermost_;
    NotifyingScope* const outer_;
    static thread_local NotifyingScope* innermostOfThread;
};

thread_local NotifyingScope* NotifyingScope::innermostOfThread = nullptr;

void refuseInsideOwnNotification(IStreamPrivate const* stream)
{
    if (NotifyingScope::notifying(stream))
        throw std::logic_error("The subscriptions of a stream cannot change inside its own notification.");
}

} // namespace

IStream::IStream(StreamType* type) : d(new IStreamPrivate(type)) {}

IStream::~IStream()
{
    // Not clearSubscriptions, whose check can throw, which a destructor must not do.
    dropSubscriptions();
}

void IStream::Serialize(core::serialization::Serializer<core::serialization::NodeRef> const& serializer,
                        core::serialization::INode& node) const
{
    serializeHeader(serializer, node, "GenericStream");
}

void IStream::serializeHeader(core::serialization::Serializer<core::serialization::NodeRef> const& serializer,
                              core::serialization::INode& node, char const* className) const
{
    using namespace core::serialization;
    serializer.Serialize(node.AddNode("Class", NodeFlag::Attribute), std::string(className), Optional(),
                         StandardErrorHandler());
    serializer.Serialize(node.AddNode("Type", NodeFlag::Attribute), d->streamType->GetFullName(), Optional(),
                         StandardErrorHandler());
    serializer.Serialize(node.AddNode("TypeVersion", NodeFlag::Attribute), d->streamType->GetVersion(),
                         Optional(), StandardErrorHandler());
}

// Stores nothing: the sample is only handed to the current subscribers.
void IStream::pushNew(Sample const& sample, CallerId const& callerId)
{
    notify(core::streamcore::NewSample, sample, callerId);
}

void IStream::subscribe(StreamSubscription const& subscription)
{
    refuseInsideOwnNotification(d.get());
    // Copied before locking, so that only the move into the list happens under the write lock.
    StreamSubscription copy(subscription);
    Poco::ScopedWriteRWLock lock(d->lock);
    d->subscriptions.push_back(std::move(copy));
    d->subscriptionCount.store(d->subscriptions.size(), std::memory_order_release);
}

void IStream::unsubscribe(StreamSubscription const& subscription)
{
    refuseInsideOwnNotification(d.get());
    Poco::ScopedWriteRWLock lock(d->lock);
    auto& list = d->subscriptions;
    // Removes every subscription equal to the given one; without a match the list stays as it is.
    list.erase(std::remove(list.begin(), list.end(), subscription), list.end());
    d->subscriptionCount.store(list.size(), std::memory_order_release);
}

IStream::StreamType* IStream::streamType() const
{
    return d->streamType;
}

void IStream::clearSubscriptions()
{
    refuseInsideOwnNotification(d.get());
    dropSubscriptions();
}

// Must not run inside this stream's own notification, where it would wait for ever;
// clearSubscriptions checks for that first.
void IStream::dropSubscriptions() noexcept
{
    // Declared outside the locked block so that the subscriptions are destroyed after the lock is
    // released.
    std::vector<StreamSubscription> dropped;
    {
        Poco::ScopedWriteRWLock lock(d->lock);
        dropped.swap(d->subscriptions);
        d->subscriptionCount.store(0, std::memory_order_release);
    }
}

bool IStream::hasSubscriptions() const
{
    Poco::ScopedReadRWLock lock(d->lock);
    return !d->subscriptions.empty();
}

void IStream::notify(StreamChangeType changeType, Sample const& sample, CallerId const& callerId)
{
    // Pairs with the release stores made under the write lock. A subscription added while this
    // runs may miss the sample.
    if (d->subscriptionCount.load(std::memory_order_acquire) == 0)
        return;
    core::streamcore::SubscriptionArgs args{changeType, sample, callerId};
    // Held through all the callbacks, so an unsubscribe on another thread returns only once they
    // have finished. The scope is created after the lock and so ends before it is released.
    Poco::ScopedReadRWLock lock(d->lock);
    NotifyingScope scope(d.get());
    for (auto& subscription : d->subscriptions)
        subscription.NotifyIfRuleApplies(nullptr, args);
}

} // namespace arvolt
