#pragma once

#include <arvolt/serialization/ISerializable.h>
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/StreamSubscription.h>
#include <arvolt/streamcore/SubscriptionArgs.h>

#include <memory>

namespace arvolt {

namespace core {
namespace streamcore {
class StreamType;
}
} // namespace core

class IStreamPrivate;

// A typed channel: pushing a sample calls, on the pushing thread, every subscriber whose rule accepts
// the change. A plain IStream keeps no samples.
class IStream : public core::serialization::ISerializable
{
public:
    using StreamType = core::streamcore::StreamType;
    using Sample = core::streamcore::Sample;
    using StreamSubscription = core::streamcore::StreamSubscription;
    using StreamChangeType = core::streamcore::StreamChangeType;

    // The type is not owned and must outlive the stream.
    explicit IStream(StreamType* type);
    ~IStream() override;

    IStream(IStream const&) = delete;
    IStream& operator=(IStream const&) = delete;

    void Serialize(core::serialization::Serializer<core::serialization::NodeRef> const& serializer,
                   core::serialization::INode& node) const override;
    virtual void pushNew(Sample const& sample, CallerId const& callerId);
    // subscribe, unsubscribe and clearSubscriptions throw std::logic_error when called from inside a
    // notification of this same stream on the same thread, which could only deadlock.
    virtual void subscribe(StreamSubscription const& subscription);
    // Removes every subscription with an equal delegate, whatever its rule.
    virtual void unsubscribe(StreamSubscription const& subscription);
    virtual StreamType* streamType() const;
    virtual void clearSubscriptions();
    virtual bool hasSubscriptions() const;

protected:
    // Calls the accepting subscribers in subscription order under the reader lock. The first
    // exception of a rule or subscriber ends the notification and reaches the caller.
    void notify(StreamChangeType changeType, Sample const& sample, CallerId const& callerId);
    // For destructors: drops the subscriptions without the notification check.
    void dropSubscriptions() noexcept;
    // Writes "Class", "Type" and "TypeVersion" of the node form.
    void serializeHeader(core::serialization::Serializer<core::serialization::NodeRef> const& serializer,
                         core::serialization::INode& node, char const* className) const;

private:
    std::unique_ptr<IStreamPrivate> d;
};

} // namespace arvolt
