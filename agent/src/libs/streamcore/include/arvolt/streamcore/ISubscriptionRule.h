#pragma once

#include <arvolt/streamcore/SubscriptionArgs.h>

namespace arvolt {
namespace core {
namespace streamcore {

// Decides for every change a stream notifies whether one subscriber is called. Rules are immutable,
// so one rule may be asked by several pushing threads at once.
class ISubscriptionRule
{
public:
    virtual ~ISubscriptionRule() = default;
    virtual bool Applies(SubscriptionArgs& args) const = 0;
    // A new copy that the caller owns.
    virtual ISubscriptionRule* Clone() const = 0;
};

} // namespace streamcore
} // namespace core
} // namespace arvolt
