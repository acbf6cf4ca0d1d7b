/*
 * Carries samples between one stream and a transport. A change of the stream is serialized and
 * given to sendData(), which a subclass implements; a received payload is deserialized into the
 * stream under the proxy's own caller id, by which the resulting change is recognized and not sent
 * out again. Failed conversions are logged and the sample is dropped. Incoming payloads are
 * ignored before subscribe() and after unsubscribe().
 */
#include "BaseProxy.h"

#include "SerializerRepository.h"

#include <arvolt/streamcore/ExpressionRule.h>
#include <arvolt/streamcore/IStream.h>

#include <utilh/memstream.h>
#include <utilh/vectorstream.h>

#include <Poco/Delegate.h>

#include <memory>
#include <utility>

namespace arvolt {

namespace {

// A wildcard proxy gets a handler that does nothing, so changes of its stream are not sent. The
// delegate holds the proxy's address, so the subscription must end before the proxy does.
core::streamcore::StreamSubscription makeSubscription(BaseProxy* proxy, std::string const& rule,
                                                      bool wildcard)
{
    if (wildcard) {
        return core::streamcore::StreamSubscription(
            core::streamcore::ExpressionAlwaysOnEmpty(rule),
            Poco::delegate(proxy, &BaseProxy::onWildCardStreamChange));
    }
    return core::streamcore::StreamSubscription(core::streamcore::ExpressionAlwaysOnEmpty(rule),
                                                Poco::delegate(proxy, &BaseProxy::onLocalStreamChange));
}

// Constructing an output stream sets up its locale, a cost on every payload: each thread keeps one
// and reuses it. A send nested inside a transform on the same thread gets its own.
class PayloadStream
{
public:
    using Stream = utilh::basic_ovectorstream<std::vector<char>>;

    PayloadStream()
    {
        // Needs no lock, as the stream and its busy flag belong to the current thread.
        Reused& reused = reusedStream();
        if (reused.busy) {
            own_.reset(new Stream);
            stream_ = own_.get();
        } else {
            reused.busy = true;
            reused_ = &reused;
            stream_ = &reused.stream;
        }
    }

    ~PayloadStream()
    {
        if (own_) {
            return;
        }
        // The next payload starts empty, in the state a new stream has.
        stream_->take();
        // Resets the error state and not the content: without it, one failed write would make all
        // later payloads of this thread fail.
        stream_->clear();
        stream_->flags(std::ios_base::skipws | std::ios_base::dec);
        stream_->precision(6);
        stream_->width(0);
        stream_->fill(' ');
        // Comes last, when the stream is back in its starting state. A nested payload has returned
        // above and must not free the stream that the outer one still uses.
        reused_->busy = false;
    }

    PayloadStream(PayloadStream const&) = delete;
    PayloadStream& operator=(PayloadStream const&) = delete;

    Stream& get() { return *stream_; }

private:
    struct Reused
    {
        Stream stream;
        bool busy = false;
    };

    static Reused& reusedStream()
    {
        thread_local Reused reused;
        return reused;
    }

    // Set for a nested payload alone, which is also how the destructor tells the two cases apart.
    std::unique_ptr<Stream> own_;
    // The thread's stream when this payload took it: found once, as each lookup costs a call.
    Reused* reused_ = nullptr;
    Stream* stream_ = nullptr;
};

} // namespace

// Builds the subscription but does not activate it: a change delivered now would call sendData()
// before the subclass exists.
BaseProxy::BaseProxy(Poco::UUID const& senderId, IStream& stream, std::string const& streamName,
                     bool writeOnly, std::string const& ruleExpression, SampleDuplexPipeline& pipeline,
                     std::string const& topic, int topicQos, bool retained, Poco::Logger& logger,
                     std::string const& wildcardTopic)
    : streamName_(streamName), ruleExpression_(ruleExpression), subscribed_(false), writeOnly_(writeOnly),
      stream_(&stream), senderId_(senderId), topic_(topic), topicQos_(topicQos), retained_(retained),
      subscription_(makeSubscription(this, ruleExpression, !wildcardTopic.empty())), logger_(&logger),
      pipeline_(&pipeline), wildcardTopic_(wildcardTopic), callerId_(CallerId::generate())
{
}

// Does not unsubscribe. A subclass has to do that while its own sendData() can still be called.
BaseProxy::~BaseProxy() = default;

void BaseProxy::subscribe()
{
    stream_->subscribe(subscription_);
    // Set after the call, so if subscribing throws, unsubscribe() has nothing to undo.
    subscribed_ = true;
}

void BaseProxy::unsubscribe()
{
    if (subscribed_) {
        stream_->unsubscribe(subscription_);
        subscribed_ = false;
    }
}

void BaseProxy::onLocalStreamChange(void const*, core::streamcore::SubscriptionArgs& args)
{
    if (args.callerId == callerId_) {
        return;
    }
    PayloadStream payload;
    PayloadStream::Stream& out = payload.get();
    // The hint affects allocation and nothing else, so a stale value read from another thread does
    // no harm and relaxed order is enough.
    out.reserve(payloadSizeHint_.load(std::memory_order_relaxed));
    SampleSerializationData data{args, out, senderId_};
    TransformResult const result = pipeline_->serialization->transform(data);
    // A status other than Done or Failed drops the sample without a log entry.
    if (result.status == TransformResult::Done) {
        std::vector<char> bytes = out.vector();
        payloadSizeHint_.store(bytes.size(), std::memory_order_relaxed);
        sendData(std::move(bytes));
    } else if (result.status == TransformResult::Failed && logger_->error()) {
        logger_->error("Could not send sample from stream '" + streamName_ + "'. Reason: " + result.message);
    }
}

void BaseProxy::onWildCardStreamChange(void const*, core::streamcore::SubscriptionArgs&) {}

int BaseProxy::decodeInto(SampleDuplexPipeline& pipeline, std::string const& payload, std::string& message)
{
    // Reads the payload in place, so the string has to stay unchanged until the transform returns.
    utilh::imemstream in(payload.data(), payload.size());
    // Passing callerId_ marks the sample as this proxy's own. With another id, it would be
    // published again.
    SampleDeserializationData data{in, *stream_, senderId_, callerId_};
    TransformResult const result = pipeline.deserialization->transform(data);
    message = result.message;
    return result.status;
}

void BaseProxy::notifyNewDataArrived(std::string const& payload)
{
    if (writeOnly_ || !subscribed_) {
        return;
    }
    std::string message;
    if (decodeInto(*pipeline_, payload, message) == TransformResult::Failed && logger_->error()) {
        logger_->error("Could not add received sample to stream '" + streamName_ + "'. Reason: " + message);
    }
}

} // namespace arvolt
