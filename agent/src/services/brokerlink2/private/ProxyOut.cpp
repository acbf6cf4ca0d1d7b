/*
 * Sends a stream's samples to a topic: the constructor subscribes onStreamChanged, and a change is
 * checked, copied into a message and passed to the connection task. A sample that cannot be sent
 * as text is logged and skipped, so the pusher sees no exception from that check.
 */
#include "ProxyOut.h"

#include "ConnectTask.h"

#include <arvolt/streamcore/IStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamSubscription.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/SubscriptionRules.h>
#include <arvolt/streamcore/TypeMismatchException.h>

#include <utilh/getWhat.h>

#include <Poco/Delegate.h>
#include <Poco/Format.h>

namespace arvolt {
namespace mqtt2 {

using core::streamcore::StreamSubscription;

ProxyOut::ProxyOut(Poco::Logger& logger, StreamRepository& streams, ConnectTask& connectTask,
                   Binding const& binding)
    : IProxy(logger, streams, connectTask, binding)
{
    stream_->subscribe(
        StreamSubscription(core::streamcore::Always(), Poco::delegate(this, &ProxyOut::onStreamChanged)));
}

// Has to run before the proxy is destroyed, because the delegate held by the stream contains a
// bare pointer to it.
void ProxyOut::shutdown()
{
    // An equal subscription built anew stands for the one made in the constructor, so rule, object
    // and method must stay the same in both places.
    stream_->unsubscribe(
        StreamSubscription(core::streamcore::Always(), Poco::delegate(this, &ProxyOut::onStreamChanged)));
}

void ProxyOut::onMessageArrived(IoT::MQTT::MessageArrivedEvent const&)
{
    if (logger_.error()) {
        logger_.error("ProxyOut::onMessageArrived this method should never be executed.");
    }
}

void ProxyOut::onStreamChanged(void const*, core::streamcore::SubscriptionArgs& args)
{
    // Samples that came in from the broker under this id stop here; otherwise a stream bound both
    // ways on one topic would send each message round without end.
    if (args.callerId == callerId_) {
        return;
    }
    std::pair<char*, char*> bytes;
    try {
        // The sample's own check lets any one-byte-compatible entry through; only text is sent.
        BaseType const type = args.sample.GetStreamType()->GetType(0);
        // A numeric entry, such as a pushed 42, is refused here and ends in the log entry below.
        if (type != BaseType::String) {
            throw core::streamcore::TypeMismatchException(type, BaseType::String);
        }
        // Only reads: the bytes stay inside the sample.
        bytes = const_cast<core::streamcore::Sample&>(args.sample).getTempString(0);
    } catch (std::exception const& e) {
        if (logger_.error()) {
            logger_.error(Poco::format("Could not send sample from stream '%s'. Reason: '%s'",
                                       binding_.Stream, utilh::getWhat(e)));
        }
        return;
    }
    // One message per pushing thread: its buffer's capacity is kept from push to push.
    thread_local IoT::MQTT::Message message;
    // The message is shared by all outbound proxies on this thread and still holds the previous
    // push's values, so each field used is set again.
    message.payload.clear();
    // The two pointers give the length, so zero bytes survive: "a\0b" goes out as three bytes and
    // an empty string as an empty message.
    message.binaryPayload.assign(bytes.first, bytes.second);
    message.qos = binding_.QoS;
    message.retained = binding_.Retained;
    connectTask_->publish(binding_.Topic, message);
}

} // namespace mqtt2
} // namespace arvolt
