#include <arvolt/streamcore/IStream.h>

#include "IStreamPrivate.h"

#include <arvolt/serialization/Serializer.h>
#include <arvolt/streamcore/StreamType.h>

#include <algorithm>
#include <stdexcept>

namespace arvolt {

namespace {

// The streams this thread is notifying right now, innermost last. A subscription change on one of
// them would wait for the write lock under this thread's own read lock for ever.
thread_local std::vector<IStreamPrivate const*> notifyingStreams;

class NotifyingScope
{
public:
    explicit NotifyingScope(IStreamPrivate const* stream) { notifyingStreams.push_back(stream); }
    ~NotifyingScope() { notifyingStreams.pop_back(); }
    NotifyingScope(NotifyingScope const&) = delete;
    NotifyingScope& operator=(NotifyingScope const&) = delete;
};

void refuseInsideOwnNotification(IStreamPrivate const* stream)
{
    if (std::find(notifyingStreams.begin(), notifyingStreams.end(), stream) != notifyingStreams.end())
        throw std::logic_error("The subscriptions of a stream cannot change inside its own notification.");
}

} // namespace

IStream::IStream(StreamType* type) : d(new IStreamPrivate(type)) {}

IStream::~IStream()
{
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

void IStream::pushNew(Sample const& sample, CallerId const& callerId)
{
    notify(core::streamcore::NewSample, sample, callerId);
}

void IStream::subscribe(StreamSubscription const& subscription)
{
    refuseInsideOwnNotification(d.get());
    StreamSubscription copy(subscription);
    Poco::ScopedWriteRWLock lock(d->lock);
    d->subscriptions.push_back(std::move(copy));
}

void IStream::unsubscribe(StreamSubscription const& subscription)
{
    refuseInsideOwnNotification(d.get());
    Poco::ScopedWriteRWLock lock(d->lock);
    auto& list = d->subscriptions;
    list.erase(std::remove(list.begin(), list.end(), subscription), list.end());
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

void IStream::dropSubscriptions() noexcept
{
    std::vector<StreamSubscription> dropped;
    {
        Poco::ScopedWriteRWLock lock(d->lock);
        dropped.swap(d->subscriptions);
    }
}

bool IStream::hasSubscriptions() const
{
    Poco::ScopedReadRWLock lock(d->lock);
    return !d->subscriptions.empty();
}

void IStream::notify(StreamChangeType changeType, Sample const& sample, CallerId const& callerId)
{
    core::streamcore::SubscriptionArgs args{changeType, sample, callerId};
    Poco::ScopedReadRWLock lock(d->lock);
    NotifyingScope scope(d.get());
    for (auto& subscription : d->subscriptions)
        subscription.NotifyIfRuleApplies(nullptr, args);
}

} // namespace arvolt
