/*
 * Publishes and connects over the synchronous client on one server URI and translates the
 * library's result codes into the connector's own. A publish takes a completion mark, sends, and
 * above QoS 0 blocks until the completion is in, announcing the wait through completionWait so
 * that the receive side can keep the queue moving. Subscriptions that could not be renewed move
 * from subscribedTopics_ to failedResubscriptions_ and stay there until takeFailedResubscriptions
 * hands them over.
 */
#include "MQTTClientImpl.h"

#include "RedactedUri.h"

#include <Poco/Exception.h>

#include <array>

namespace arvolt {
namespace mqtt2 {

namespace {

using C = BrokerLink2ErrorCodes;

// The library's result codes with their texts, in the order of its table; the last for any other.
std::array<MQTTClientImpl::ErrorDescription, PahoClient::resultCount + 1> const& errorTable()
{
    // The position is the key: entry i belongs to PahoClient::resultCodes[i], so the order here
    // must follow that table. A forgotten entry still compiles and leaves a value-initialized code
    // at the end.
    static std::array<C, PahoClient::resultCount + 1> const codes = {
        C::Success,
        C::Failure,
        C::PersistenceError,
        C::ClientDisconnected,
        C::MaxMessagesInflight,
        C::BadUtf8String,
        C::NullParameter,
        C::TopicNameTruncated,
        C::BadStructure,
        C::BadQoS,
        C::UnacceptableProtocolVersion,
        C::IdentifierRejected,
        C::ServerUnavailable,
        C::BadUsernameOrPassword,
        C::NotAuthorized,
        C::Failure,
    };
    // Built once on the first call and kept until the program ends, so the references lookupError
    // returns stay valid.
    static std::array<MQTTClientImpl::ErrorDescription, PahoClient::resultCount + 1> const table = [] {
        std::array<MQTTClientImpl::ErrorDescription, PahoClient::resultCount + 1> made;
        for (std::size_t i = 0; i < made.size(); ++i) {
            // The row past the library's codes has no code of its own and takes the text that
            // resultText gives for 666.
            int const rc = i < PahoClient::resultCount ? PahoClient::resultCodes[i] : 666;
            made[i] = {codes[i], PahoClient::resultText(rc)};
        }
        return made;
    }();
    return table;
}

} // namespace

MQTTClientImpl::MQTTClientImpl(std::string const& clientId, ConnectOptions const& options,
                               Poco::Logger* logger)
    : PahoClient(options.serverURI, clientId, *logger, publishWaitCountFor(options)), options_(options)
{
    warnWhenServerUnchecked(logger_, clientId_, options_.serverURI, options_.SSLEnableServerCertAuth);
}

int MQTTClientImpl::publishWaitCountFor(ConnectOptions const& options)
{
    return PahoClient::publishWaitCountFor(options);
}

MQTTClientImpl::ErrorDescription const& MQTTClientImpl::lookupError(int rc) const
{
    // The index is not range-checked here; resultIndex has to stay within 0 and resultCount.
    return errorTable()[resultIndex(rc)];
}

int MQTTClientImpl::serviceCode(int rc) const
{
    return static_cast<int>(lookupError(rc).code);
}

void MQTTClientImpl::connectImpl()
{
    // The one URI given at creation.
    connectWith(options_, {});
}

// Hands the library's code back untranslated, unlike serviceCode, which maps it through the table.
int MQTTClientImpl::retryCode(int rc) const
{
    return rc;
}

void MQTTClientImpl::resubscriptionFailed()
{
    // They are no longer subscribed; the connection task subscribes them again.
    for (auto const& entry : subscribedTopics_) {
        // Appended, so topics of an earlier failed renewal that nobody has taken yet are kept.
        failedResubscriptions_.push_back({entry.first, entry.second});
    }
    subscribedTopics_.clear();
}

std::vector<IoT::MQTT::TopicQoS> MQTTClientImpl::takeFailedResubscriptions()
{
    Poco::Mutex::ScopedLock lock(mutex_);
    std::vector<IoT::MQTT::TopicQoS> failed;
    // The swap empties the member under the lock, so a failed topic is handed over once.
    failed.swap(failedResubscriptions_);
    return failed;
}

int MQTTClientImpl::publishMessage(std::string const& topic, IoT::MQTT::Message const& message)
{
    // Taken before the send, because the completion can arrive on the library's thread before send
    // returns.
    CompletionWait::Mark const before = message.qos > 0 ? completion_.mark() : CompletionWait::Mark{0, 0};
    MQTTClient_deliveryToken token = 0;
    // The mutex covers the call only: nothing queues behind a publish waiting for its completion.
    int rc = send(topic, message, token);
    if (rc == MQTTCLIENT_SUCCESS && message.qos > 0) {
        bool waiting = true;
        // Delegates run on this publishing thread, which is how ReceiveTask tells its own waits
        // from those of others.
        completionWait.notify(this, waiting);
        rc = waitForCompletion(token, before);
        waiting = false;
        completionWait.notify(this, waiting);
    }
    // Here rc is the send's result at QoS 0 or after a failed send, and otherwise the result of
    // the wait.
    if (rc != MQTTCLIENT_SUCCESS) {
        fail("Failed to publish message on topic \"" + topic + "\"", rc);
    }
    return token;
}

} // namespace mqtt2
} // namespace arvolt
