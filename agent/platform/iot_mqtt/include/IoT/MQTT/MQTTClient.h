/*
 * Declares the interface of an MQTT client and the plain records it exchanges with its users.
 * Calls such as connect, publish and subscribe go down to an implementation, while arrivals,
 * deliveries and connection changes come back through the public events. Users attach delegates to
 * those events. The records carry default values, so a new one starts with QoS 0 and its flags at
 * their usual state.
 */
#pragma once

#include <Poco/BasicEvent.h>

#include <map>
#include <string>
#include <vector>

namespace IoT {
namespace MQTT {

struct Message
{
    std::string payload;
    std::vector<char> binaryPayload;
    int qos = 0;
    bool retained = false;
};

// Can be filled by brace initialisation in declaration order, so reordering the members would
// change the meaning of such code.
struct MessageArrivedEvent
{
    std::string topic;
    Message message;
    bool dup = false;
    // Delegates receive the event const; a receiver that could not take it clears the flag.
    mutable bool handled = true;
};

struct MessageDeliveredEvent
{
    int token = 0;
};

struct ConnectionLostEvent
{
    std::string cause;
};

struct ConnectionInfo
{
    std::string serverURI;
    bool sessionPresent = false;
};

struct ConnectionEstablishedEvent
{
    ConnectionInfo connectionInfo;
};

// Both returned by subscribedTopics and accepted by subscribeMany, so a list read from one client
// can be passed on as it is.
struct TopicQoS
{
    std::string topic;
    int qos = 0;
};

struct Statistics
{
    std::map<std::string, int> receivedMessages;
    std::map<std::string, int> publishedMessages;
};

// A client of one MQTT broker. The events are delivered synchronously on the thread the
// implementation fires them on, with the client as sender.
class MQTTClient
{
public:
    // The const argument type means delegates take the record by const reference and can change
    // only its mutable members.
    Poco::BasicEvent<const MessageArrivedEvent> messageArrived;
    Poco::BasicEvent<const MessageDeliveredEvent> messageDelivered;
    Poco::BasicEvent<const ConnectionLostEvent> connectionLost;
    Poco::BasicEvent<const ConnectionEstablishedEvent> connectionEstablished;
    // Carries no argument, so a delegate gets the sender alone.
    Poco::BasicEvent<void> connectionClosed;

    MQTTClient() = default;
    MQTTClient(MQTTClient const&) = delete;
    MQTTClient& operator=(MQTTClient const&) = delete;
    // Virtual, so that an implementation can be deleted through a pointer to this interface.
    virtual ~MQTTClient() = default;

    virtual std::string const& id() const = 0;
    virtual std::string const& serverURI() const = 0;
    virtual bool connected() const = 0;
    virtual ConnectionInfo connect() = 0;
    // Returns no ConnectionInfo, unlike connect, so the call itself tells nothing about the
    // session.
    virtual void connectAsync() = 0;
    virtual void disconnect(int timeoutMs) = 0;
    virtual std::vector<TopicQoS> subscribedTopics() const = 0;
    virtual Statistics statistics() const = 0;
    virtual int publish(std::string const& topic, std::string const& payload, int qos) = 0;
    virtual int publishMessage(std::string const& topic, Message const& message) = 0;
    virtual void subscribe(std::string const& topic, int qos) = 0;
    virtual void unsubscribe(std::string const& topic) = 0;
    virtual void subscribeMany(std::vector<TopicQoS> const& topics) = 0;
    virtual void unsubscribeMany(std::vector<std::string> const& topics) = 0;
    virtual ConnectionInfo connectionInfo() const = 0;
};

} // namespace MQTT
} // namespace IoT
