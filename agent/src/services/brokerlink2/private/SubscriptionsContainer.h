#pragma once

#include <Poco/Mutex.h>

#include <deque>
#include <map>
#include <string>

namespace arvolt {
namespace mqtt2 {

// The subscription requests the connection task has not carried out yet.
class SubscriptionsContainer
{
public:
    // The newest QoS of a topic wins.
    void add(std::string const& topic, int qos);
    // Cancels a pending subscription of the topic, or else queues its unsubscription.
    void remove(std::string const& topic);
    void clear();

    Poco::Mutex subscribeMutex;
    Poco::Mutex unsubscribeMutex;
    std::map<std::string, int> subscriptions; // under subscribeMutex
    std::deque<std::string> unsubscriptions;  // under unsubscribeMutex, in request order
};

} // namespace mqtt2
} // namespace arvolt
