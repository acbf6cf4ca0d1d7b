/*
 * Collects subscription and unsubscription requests under separate mutexes until
 * SubscriptionsExecutor works them off. Code that holds both takes subscribeMutex first, as the
 * executor does too; the opposite order in one place could deadlock two threads.
 */
#include "SubscriptionsContainer.h"

namespace arvolt {
namespace mqtt2 {

void SubscriptionsContainer::add(std::string const& topic, int qos)
{
    Poco::Mutex::ScopedLock lock(subscribeMutex);
    subscriptions[topic] = qos;
}

void SubscriptionsContainer::remove(std::string const& topic)
{
    Poco::Mutex::ScopedLock lock(subscribeMutex);
    if (subscriptions.erase(topic) > 0) {
        return;
    }
    Poco::Mutex::ScopedLock unsubscribeLock(unsubscribeMutex);
    unsubscriptions.push_back(topic);
}

void SubscriptionsContainer::clear()
{
    {
        // This lock ends before the other is taken, so the two lists are not emptied as one step.
        Poco::Mutex::ScopedLock lock(subscribeMutex);
        subscriptions.clear();
    }
    Poco::Mutex::ScopedLock lock(unsubscribeMutex);
    unsubscriptions.clear();
}

} // namespace mqtt2
} // namespace arvolt
