#pragma once

#include <string>
#include <vector>

namespace arvolt {

// One trigger of a workflow: the dotted path of a stream and the rule its samples must pass.
class Subscription
{
public:
    Subscription(std::string const& instanceName, std::string const& expression);

    std::string const& getInstanceName() const;
    std::string const& getExpression() const;

private:
    std::string instanceName;
    std::string expression;
};

// A workflow's triggers in document order.
class Subscriptions
{
public:
    void addSubscription(std::string const& instanceName, std::string const& expression);
    // The caller keeps the index below the count.
    Subscription const& getSubscription(int index) const;
    int getNumSubscriptions() const;

private:
    std::vector<Subscription> subscriptions;
};

} // namespace arvolt
