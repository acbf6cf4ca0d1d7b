#pragma once
// The baseline of the connectors' QoS 0 publishes: the client library's publish written by hand.
// It sets the library's callbacks as both connectors must (arrivals, a lost connection, completions):
// with them the library runs its receiving thread beside the publishing one, as it does under a
// connector; without them it runs none, and the loop would measure a mode no connector can use.
#include <MQTTClient.h>

#include <benchmark/benchmark.h>

#include <string>

namespace bench {

// Untimed publishes before each repetition of a QoS 0 pair, on both sides: a repetition follows others
// of the program, and its first publishes would pay for caches those left cold.
constexpr int publishWarmUp = 50;

// One connection of the client library, made once and kept for every repetition of a benchmark.
class BarePublisher
{
public:
    BarePublisher(std::string const& uri, std::string const& clientId)
    {
        MQTTClient_create(&client_, uri.c_str(), clientId.c_str(), MQTTCLIENT_PERSISTENCE_NONE, nullptr);
        MQTTClient_setCallbacks(client_, nullptr, lost, arrived, delivered);
        MQTTClient_connectOptions connect = MQTTClient_connectOptions_initializer;
        connected_ = MQTTClient_connect(client_, &connect) == MQTTCLIENT_SUCCESS;
    }
    ~BarePublisher()
    {
        if (connected_) {
            MQTTClient_disconnect(client_, 1000);
        }
        MQTTClient_destroy(&client_);
    }
    BarePublisher(BarePublisher const&) = delete;
    BarePublisher& operator=(BarePublisher const&) = delete;

    bool connected() const { return connected_; }

    // One publish at QoS 0, on the calling thread.
    void publish(std::string const& topic, std::string const& payload)
    {
        MQTTClient_deliveryToken token = 0;
        MQTTClient_publish(client_, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 0, 0,
                           &token);
    }

private:
    static void lost(void*, char*) {}
    static int arrived(void*, char* topic, int, MQTTClient_message* message)
    {
        MQTTClient_freeMessage(&message);
        MQTTClient_free(topic);
        return 1;
    }
    static void delivered(void*, MQTTClient_deliveryToken) {}

    MQTTClient client_ = nullptr;
    bool connected_ = false;
};

} // namespace bench
