#pragma once

#include <arvolt/service/ServiceForward.h>
#include <arvolt/service/StreamTypeTable.h>
#include <arvolt/streamcore/SubscriptionArgs.h>

#include <string>

namespace arvolt {

class MemberRepository;

// What both connectors' method wrappers do: run one of the service's methods for every change of an
// input stream that passes a rule, on the pushing thread, with a one-sample copy of the change as
// the method's input and the output stream, when named, as its output.
class MethodTrigger
{
public:
    // Throws when the input stream does not exist or the rule does not compile.
    MethodTrigger(core::streamcore::StreamRepository& streams, MemberRepository& members, std::string method,
                  std::string inputStream, std::string rule, std::string outputStream);
    // Unsubscribes from the input stream if it is still there.
    ~MethodTrigger();
    MethodTrigger(MethodTrigger const&) = delete;
    MethodTrigger& operator=(MethodTrigger const&) = delete;

    void execute(core::streamcore::SubscriptionArgs& args);

private:
    core::streamcore::StreamRepository& streams_;
    MemberRepository& members_;
    std::string method_;
    std::string inputStream_;
    std::string rule_;
    std::string outputStream_;
};

// The parameter type, version 1.0.0, of both connectors' method that registers a trigger:
// "MethodName", "InputStreamName", "SubscriptionRule" and "OutputStreamName".
StreamTypeSpec registerMethodParamsType(char const* name);

} // namespace arvolt
