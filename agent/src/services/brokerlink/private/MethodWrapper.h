#pragma once

#include "MethodTrigger.h"

#include <string>

namespace arvolt {

// Runs one of the connector's methods for every change of an input stream that passes a rule,
// on the pushing thread, with the changed sample as the method's input.
class MethodWrapper
{
public:
    struct input
    {
        core::streamcore::StreamRepository* streamRepository;
        MemberRepository* members;
        std::string methodName;
        std::string inputStreamName;
        std::string subscriptionRule;
        std::string outputStreamName;
    };

    // Throws when the input stream does not exist or the rule does not compile.
    explicit MethodWrapper(input const& in);
    MethodWrapper(MethodWrapper const&) = delete;
    MethodWrapper& operator=(MethodWrapper const&) = delete;

    void execute(core::streamcore::SubscriptionArgs& args) { trigger_.execute(args); }

private:
    MethodTrigger trigger_;
};

} // namespace arvolt
