#pragma once

#include <arvolt/service/ServiceForward.h>
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/StreamSubscription.h>
#include <arvolt/streamcore/SubscriptionArgs.h>

#include <Poco/Logger.h>
#include <Poco/UUID.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

namespace arvolt {

struct SampleDuplexPipeline;

// What the two directions of a binding share: changes of the stream go out through the sending
// half of the payload form; received payloads come in through its receiving half.
class BaseProxy
{
public:
    BaseProxy(Poco::UUID const& senderId, IStream& stream, std::string const& streamName, bool writeOnly,
              std::string const& ruleExpression, SampleDuplexPipeline& pipeline, std::string const& topic,
              int topicQos, bool retained, Poco::Logger& logger, std::string const& wildcardTopic);
    virtual ~BaseProxy();
    BaseProxy(BaseProxy const&) = delete;
    BaseProxy& operator=(BaseProxy const&) = delete;

    virtual void sendData(std::vector<char> const& bytes) = 0;
    virtual void sendData(std::vector<char>&& bytes) = 0;
    virtual void init() = 0;

    void subscribe();
    void unsubscribe();
    void onLocalStreamChange(void const* sender, core::streamcore::SubscriptionArgs& args);
    void onWildCardStreamChange(void const* sender, core::streamcore::SubscriptionArgs& args);
    void notifyNewDataArrived(std::string const& payload);

    std::string const& streamName() const { return streamName_; }
    std::string const& ruleExpression() const { return ruleExpression_; }
    std::string const& topic() const { return topic_; }
    int topicQos() const { return topicQos_; }
    bool retained() const { return retained_; }
    std::string const& wildcardTopic() const { return wildcardTopic_; }
    bool writeOnly() const { return writeOnly_; }
    std::string const& pipelineName() const { return pipelineName_; }

protected:
    // Runs the receiving half of `pipeline` on the payload into the proxy's stream; its status.
    int decodeInto(SampleDuplexPipeline& pipeline, std::string const& payload, std::string& message);
    void setPipelineName(std::string const& name) { pipelineName_ = name; }

    std::string streamName_;
    std::string ruleExpression_;
    // Read on the decorator's worker while the owner's thread subscribes and unsubscribes.
    std::atomic<bool> subscribed_;
    bool writeOnly_;
    IStream* stream_;
    Poco::UUID senderId_;
    std::string topic_;
    int topicQos_;
    bool retained_;
    core::streamcore::StreamSubscription subscription_;
    Poco::Logger* logger_;
    SampleDuplexPipeline* pipeline_;
    std::string wildcardTopic_;
    CallerId callerId_;
    std::string pipelineName_;
    // The last payload's size: the next one is written into one allocation of about that size.
    std::atomic<std::size_t> payloadSizeHint_{0};
};

} // namespace arvolt
