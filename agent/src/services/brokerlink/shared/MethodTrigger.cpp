/*
 * Ties a stream subscription to a method call for the lifetime of one object. The constructor
 * subscribes, each matching change then runs execute() with the stored names, and the destructor
 * unsubscribes. The method and the output stream are looked up anew on each change, so a wrong
 * name there shows at the first change and not at construction.
 */
#include "MethodTrigger.h"

#include <arvolt/service/ExecutionObject.h>
#include <arvolt/service/MemberRepository.h>
#include <arvolt/service/MethodDescriptor.h>
#include <arvolt/streamcore/ExpressionRule.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamSubscription.h>

#include <Poco/Delegate.h>

#include <utility>

namespace arvolt {

namespace {

// Subscribing and unsubscribing each build their own subscription, so both go through here to get
// the same rule and the same delegate target.
core::streamcore::StreamSubscription subscriptionOf(MethodTrigger* trigger, std::string const& rule)
{
    return core::streamcore::StreamSubscription(core::streamcore::ExpressionAlwaysOnEmpty(rule),
                                                Poco::delegate(trigger, &MethodTrigger::execute));
}

} // namespace

MethodTrigger::MethodTrigger(core::streamcore::StreamRepository& streams, MemberRepository& members,
                             std::string method, std::string inputStream, std::string rule,
                             std::string outputStream)
    : streams_(streams), members_(members), method_(std::move(method)), inputStream_(std::move(inputStream)),
      rule_(std::move(rule)), outputStream_(std::move(outputStream))
{
    streams_.get(inputStream_).subscribe(subscriptionOf(this, rule_));
}

MethodTrigger::~MethodTrigger()
{
    try {
        if (IStream* stream = streams_.getPtr(inputStream_)) {
            stream->unsubscribe(subscriptionOf(this, rule_));
        }
    } catch (...) {
        // A stream or group that went away leaves nothing to undo.
    }
}

void MethodTrigger::execute(core::streamcore::SubscriptionArgs& args)
{
    // This local stream is the method's input, so it has to outlive the synchronous call at the
    // end.
    HistoryStream parameters(args.sample.GetStreamType(), 1);
    parameters.pushNew(args.sample, CallerId());
    MethodDescriptor const method = members_.method(method_);
    ExecutionObject call = method.execute();
    call.withInputParam(parameters);
    // An empty name means the method runs without an output parameter.
    if (!outputStream_.empty()) {
        call.withOutputParam(streams_.get<HistoryStream>(outputStream_));
    }
    call.synchronously();
}

StreamTypeSpec registerMethodParamsType(char const* name)
{
    return {name, utils::Version(1, 0, 0),
            textEntries({"MethodName", "InputStreamName", "SubscriptionRule", "OutputStreamName"})};
}

} // namespace arvolt
