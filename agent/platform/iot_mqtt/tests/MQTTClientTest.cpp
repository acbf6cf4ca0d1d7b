/*
 * Tests what the MQTT client interface provides without an implementation: the default values of
 * its records and the way its events reach a receiver. The event test uses Poco events of the same
 * types as the interface's members and fires them by hand. It then checks the sender, the contents
 * and the flag that the receiver hands back.
 */
#include <IoT/MQTT/MQTTClient.h>

#include <Poco/Delegate.h>

#include <gtest/gtest.h>

#include <type_traits>

namespace {

// The interface only carries the events; a receiver sees what the implementation fires, with the
// implementation as sender.
struct Receiver
{
    void const* sender = nullptr;
    std::string topic;
    int closed = 0;

    void onArrived(void const* from, IoT::MQTT::MessageArrivedEvent const& event)
    {
        sender = from;
        topic = event.topic;
        // Compiles on a const event because the flag is mutable; this is how a receiver answers
        // the code that fired it.
        event.handled = false;
    }
    void onClosed(void const*) { ++closed; }
};

} // namespace

TEST(MQTTClientInterface, RecordsStartWithTheirDefaults)
{
    IoT::MQTT::MessageArrivedEvent event;
    EXPECT_EQ(event.message.qos, 0);
    EXPECT_FALSE(event.message.retained);
    EXPECT_FALSE(event.dup);
    EXPECT_TRUE(event.handled);
    EXPECT_FALSE(IoT::MQTT::ConnectionInfo().sessionPresent);
    EXPECT_TRUE(std::is_abstract_v<IoT::MQTT::MQTTClient>);
    EXPECT_FALSE(std::is_copy_constructible_v<IoT::MQTT::MQTTClient>);
}

TEST(MQTTClientInterface, EventsReachDelegatesWithTheSender)
{
    // Stand-alone events are needed because MQTTClient is abstract and cannot be created here.
    Poco::BasicEvent<const IoT::MQTT::MessageArrivedEvent> arrived;
    Poco::BasicEvent<void> closed;
    Receiver receiver;
    arrived += Poco::delegate(&receiver, &Receiver::onArrived);
    closed += Poco::delegate(&receiver, &Receiver::onClosed);

    IoT::MQTT::MessageArrivedEvent const event{"a/b", {}, false, true};
    // Only the address matters: the receiver must get exactly this pointer as sender.
    int owner = 0;
    arrived.notify(&owner, event);
    closed.notify(&owner);

    EXPECT_EQ(receiver.sender, &owner);
    EXPECT_EQ(receiver.topic, "a/b");
    // notify passed the caller's own object and not a copy, so the receiver's change is visible
    // here.
    EXPECT_FALSE(event.handled);
    EXPECT_EQ(receiver.closed, 1);
    // A newly made delegate removes the earlier one, since Poco compares the target object and
    // method.
    arrived -= Poco::delegate(&receiver, &Receiver::onArrived);
    closed -= Poco::delegate(&receiver, &Receiver::onClosed);
}
