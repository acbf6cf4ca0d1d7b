/*
 * Routes each message that matches a wildcard binding to one of several targets. A topic that
 * names an existing stream inside the binding's group is passed on through the proxy request
 * delegate; otherwise the binding's own stream takes the payload if it exists. Only when neither
 * is there may a new stream be created, by matching the type hash in the payload, and what still
 * has no target goes to the raw pipeline. Construction registers and subscribes, destruction
 * undoes both.
 */
#include "HandlerProxy.h"

#include "MQTTClientDecorator.h"
#include "SerializerRepository.h"
#include "TopicFilter.h"

#include <arvolt/streamcore/IStream.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeCollectionGroup.h>
#include <arvolt/streamcore/StreamTypeRepository.h>

#include <Poco/Delegate.h>

#include <stdexcept>

namespace arvolt {

HandlerProxy::HandlerProxy(Poco::UUID const& senderId, IStream& stream, MQTTClientDecorator& decorator,
                           core::streamcore::StreamRepository& streamRepository,
                           core::streamcore::StreamTypeRepository& streamTypeRepository,
                           MQTTProxyParams const& params, SerializerRepository const& serializers,
                           Poco::AbstractDelegate<HandlerProxyParams> const& proxyRequest,
                           Poco::Logger& logger)
    : BaseProxy(senderId, stream, params.streamName, params.writeOnly, params.rule,
                serializers.get(params.pipeline), params.topic, params.topicQos, params.retained, logger,
                params.wildcardTopic),
      decorator_(decorator), streamRepository_(streamRepository), rawPipeline_(&serializers.get("Raw")),
      proxyRequest_(proxyRequest.clone()), streamTypeRepository_(streamTypeRepository)
{
    setPipelineName(params.pipeline);
    // Called only for its exception: a misplaced # ends construction before the delegate is
    // registered, as the destructor would not run to remove it.
    parseWildcardTopic();
    // Listening starts before the subscription, so no early message is missed.
    decorator_.messageArrived += Poco::delegate(this, &HandlerProxy::onDataAvailable);
    decorator_.subscribe(wildcardTopic_, topicQos_);
}

HandlerProxy::~HandlerProxy()
{
    decorator_.unsubscribe(wildcardTopic_);
    decorator_.messageArrived -= Poco::delegate(this, &HandlerProxy::onDataAvailable);
}

// Empty levels are dropped: "a//b/#" gives a, b and #, while "a/#/b" throws.
std::vector<std::string> HandlerProxy::parseWildcardTopic() const
{
    std::vector<std::string> levels;
    std::size_t start = 0;
    while (start <= wildcardTopic_.size()) {
        std::size_t const slash = wildcardTopic_.find('/', start);
        std::size_t const end = slash == std::string::npos ? wildcardTopic_.size() : slash;
        if (end > start) {
            levels.push_back(wildcardTopic_.substr(start, end - start));
        }
        // Steps past the size after the last level, which ends the loop.
        start = end + 1;
    }
    for (std::size_t i = 0; i + 1 < levels.size(); ++i) {
        if (levels[i] == "#") {
            throw std::runtime_error(
                "ParseWildcardTopic Error. Reason: # must occupy the last position of the topic string.");
        }
    }
    return levels;
}

bool HandlerProxy::validateTopic(std::string const& topic) const
{
    return topicMatchesFilter(wildcardTopic_, topic);
}

bool HandlerProxy::insideGroup(std::string const& topic) const
{
    // With topic_ "plant" and separator "/", "plant/a" is inside, but "plant", "plant/" and
    // "plantation/a" are not.
    std::string const prefix = topic_ + streamRepository_.groupSeparator();
    return topic.size() > prefix.size() && topic.compare(0, prefix.size(), prefix) == 0;
}

void HandlerProxy::warnOnce(std::string const& topic, std::string const& why)
{
    // Inserting comes first, so a topic is marked even while warnings are off, and a second reason
    // for the same topic stays silent.
    if (warned_.insert(topic).second && logger_->warning()) {
        logger_->warning("Topic '" + topic + "' of wildcard binding '" + wildcardTopic_ + "' " + why);
    }
}

HandlerProxyParams HandlerProxy::request(std::string const& topic, int qos, bool retained,
                                         std::string const& payload) const
{
    HandlerProxyParams params;
    params.bind(topic, topic, qos, retained, false, pipelineName_);
    params.payload = payload;
    return params;
}

void HandlerProxy::onDataAvailable(void const*, IoT::MQTT::MessageArrivedEvent const& event)
{
    std::string const& topic = event.topic;
    if (!validateTopic(topic)) {
        return;
    }
    bool const inside = insideGroup(topic);
    if (IStream* existing = streamRepository_.getPtr(topic)) {
        if (inside) {
            HandlerProxyParams params =
                request(topic, event.message.qos, event.message.retained, event.message.payload);
            // The type comes from the stream already there, so the payload's hash is not looked
            // at.
            params.streamType = existing->streamType();
            proxyRequest_->notify(this, params);
            return;
        }
        // No return here: the message still goes to the binding's own stream or the raw pipeline.
        warnOnce(topic, "names a stream outside the binding's group; it is not bound.");
    }
    if (streamRepository_.getPtr(topic_) != nullptr) {
        subscribed_ = true;
        notifyNewDataArrived(event.message.payload);
        return;
    }
    if (inside) {
        if (verifyTypeAndCreateStream(topic, event.message.qos, event.message.retained,
                                      event.message.payload)) {
            streamRepository_.streamCreated.notify(this, topic);
            return;
        }
    } else if (streamRepository_.getPtr(topic) == nullptr) {
        warnOnce(topic, "lies outside the binding's group; no stream is created for it.");
    }
    updateAsRawData(event.message.payload);
}

bool HandlerProxy::verifyTypeAndCreateStream(std::string const& topic, int qos, bool retained,
                                             std::string const& payload)
{
    // The type hash takes bytes 16 to 19, so 20 bytes are the least that hold it; substr() would
    // throw below 16.
    if (payload.size() < 20) {
        if (logger_->error()) {
            logger_->error(payload.empty() ? "payload is empty"
                                           : "Can't verify the type, it is not a 'Standard' Arvolt message");
        }
        return false;
    }
    std::string const hash = payload.substr(16, 4);
    std::vector<core::streamcore::StreamTypeCollection*> const collections =
        streamTypeRepository_.GetRoot().ListItems();
    bool created = false;
    for (auto* collection : collections) {
        core::streamcore::StreamType* latest = collection->Get(utils::Version::Latest());
        if (!latest->IsHashCompatible(hash)) {
            continue;
        }
        // A fresh request for each compatible collection; the search does not stop at the first
        // match.
        HandlerProxyParams params = request(topic, qos, retained, payload);
        params.streamType = latest;
        proxyRequest_->notify(this, params);
        // notify() passes params by reference, so the receiver can set this flag. Returning false
        // sends the payload to the raw pipeline.
        if (params.refused) {
            warnOnce(topic, "would exceed the number of streams a wildcard binding may create.");
            return false;
        }
        created = true;
    }
    return created;
}

void HandlerProxy::updateAsRawData(std::string const& payload)
{
    std::string message;
    // decodeInto() stands left of the && so that the payload is decoded whatever the log level;
    // swapped, samples would be lost while error logging is off.
    if (decodeInto(*rawPipeline_, payload, message) == TransformResult::Failed && logger_->error()) {
        logger_->error("Could not add received sample to rawStream'. Reason: " + message);
    }
}

} // namespace arvolt
