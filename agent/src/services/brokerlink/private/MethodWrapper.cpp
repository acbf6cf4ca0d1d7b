#include "MethodWrapper.h"

#include <arvolt/service/ExecutionObject.h>
#include <arvolt/service/MemberRepository.h>
#include <arvolt/service/MethodDescriptor.h>
#include <arvolt/streamcore/ExpressionRule.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamSubscription.h>

#include <Poco/Delegate.h>

namespace arvolt {

MethodWrapper::MethodWrapper(input const& in)
    : streamRepository_(in.streamRepository), members_(in.members), methodName_(in.methodName),
      inputStreamName_(in.inputStreamName), subscriptionRule_(in.subscriptionRule),
      outputStreamName_(in.outputStreamName)
{
    IStream& stream = streamRepository_->get(inputStreamName_);
    core::streamcore::StreamSubscription const subscription(
        core::streamcore::ExpressionAlwaysOnEmpty(subscriptionRule_),
        Poco::delegate(this, &MethodWrapper::execute));
    stream.subscribe(subscription);
}

MethodWrapper::~MethodWrapper()
{
    try {
        IStream* stream = streamRepository_->getPtr(inputStreamName_);
        if (stream != nullptr) {
            core::streamcore::StreamSubscription const subscription(
                core::streamcore::ExpressionAlwaysOnEmpty(subscriptionRule_),
                Poco::delegate(this, &MethodWrapper::execute));
            stream->unsubscribe(subscription);
        }
    } catch (...) {
        // A stream or group that went away leaves nothing to undo.
    }
}

void MethodWrapper::execute(core::streamcore::SubscriptionArgs& args)
{
    HistoryStream parameters(args.sample.GetStreamType(), 1);
    parameters.pushNew(args.sample, CallerId());
    MethodDescriptor const method = members_->method(methodName_);
    ExecutionObject call = method.execute();
    call.withInputParam(parameters);
    if (!outputStreamName_.empty()) {
        call.withOutputParam(streamRepository_->get<HistoryStream>(outputStreamName_));
    }
    call.synchronously();
}

} // namespace arvolt
