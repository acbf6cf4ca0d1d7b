/*
 * Stores subscriptions by value and hands them out by reference.
 */
#include "Subscription.h"

namespace arvolt {

Subscription::Subscription(std::string const& instanceName, std::string const& expression)
    : instanceName(instanceName), expression(expression)
{
}

std::string const& Subscription::getInstanceName() const
{
    return instanceName;
}

std::string const& Subscription::getExpression() const
{
    return expression;
}

void Subscriptions::addSubscription(std::string const& instanceName, std::string const& expression)
{
    subscriptions.emplace_back(instanceName, expression);
}

// The index is not checked, and a negative one turns into a huge position. The reference holds
// only until the next addSubscription, which may move the elements.
Subscription const& Subscriptions::getSubscription(int index) const
{
    return subscriptions[static_cast<std::size_t>(index)];
}

int Subscriptions::getNumSubscriptions() const
{
    return static_cast<int>(subscriptions.size());
}

} // namespace arvolt
