#pragma once

#include <arvolt/service/ServiceForward.h>

#include <string>

namespace arvolt {

// What one binding of a stream to a topic is made of.
struct MQTTProxyParams
{
    int topicQos = 0;
    bool retained = false;
    bool writeOnly = false;
    std::string pipeline = "Standard";
    std::string streamName;
    std::string topic;
    std::string rule;
    std::string wildcardTopic;

    // What every binding names: the stream and its topic, their QoS and retention, the direction and
    // the payload pipeline.
    void bind(std::string const& stream, std::string const& topicName, int qos, bool retain, bool onlyWrite,
              std::string const& pipelineName)
    {
        streamName = stream;
        topic = topicName;
        topicQos = qos;
        retained = retain;
        writeOnly = onlyWrite;
        pipeline = pipelineName;
    }
};

// A wildcard binding's request for a binding of one received topic.
struct HandlerProxyParams : MQTTProxyParams
{
    core::streamcore::StreamType* streamType = nullptr;
    std::string payload;
    // Set by the service when it will not create the stream (the per-instance limit).
    bool refused = false;
};

} // namespace arvolt
