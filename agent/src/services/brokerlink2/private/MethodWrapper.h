#pragma once

#include "MethodTrigger.h"

#include <string>

namespace arvolt {

namespace mqtt2 {

// Runs one of the service's methods for every change of an input stream that passes a rule, on
// the pushing thread, with a one-sample copy of the change as the method's input.
class MethodWrapper
{
public:
    struct input
    {
        core::streamcore::StreamRepository* streamRepository;
        MemberRepository* members;
        std::string MethodName;
        std::string InputStreamName;
        std::string SubscriptionRule;
        std::string OutputStreamName;
    };

    // Throws when the input stream does not exist or the rule does not compile.
    explicit MethodWrapper(input const& in);
    MethodWrapper(MethodWrapper const&) = delete;
    MethodWrapper& operator=(MethodWrapper const&) = delete;

    input const& GetInput() const { return input_; }
    void execute(core::streamcore::SubscriptionArgs& args) { trigger_.execute(args); }

private:
    input input_;
    MethodTrigger trigger_;
};

} // namespace mqtt2
} // namespace arvolt
