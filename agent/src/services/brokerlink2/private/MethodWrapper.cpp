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
namespace mqtt2 {

using core::streamcore::StreamSubscription;

MethodWrapper::MethodWrapper(input const& in) : input_(in)
{
    IStream& stream = input_.streamRepository->get(input_.InputStreamName);
    stream.subscribe(StreamSubscription(core::streamcore::ExpressionAlwaysOnEmpty(input_.SubscriptionRule),
                                        Poco::delegate(this, &MethodWrapper::execute)));
}

MethodWrapper::~MethodWrapper()
{
    try {
        IStream* stream = input_.streamRepository->getPtr(input_.InputStreamName);
        if (stream != nullptr) {
            stream->unsubscribe(
                StreamSubscription(core::streamcore::ExpressionAlwaysOnEmpty(input_.SubscriptionRule),
                                   Poco::delegate(this, &MethodWrapper::execute)));
        }
    } catch (...) {
        // A stream that went away leaves nothing to undo.
    }
}

void MethodWrapper::execute(core::streamcore::SubscriptionArgs& args)
{
    HistoryStream parameters(args.sample.GetStreamType(), 1);
    parameters.pushNew(args.sample, CallerId());
    MethodDescriptor const method = input_.members->method(input_.MethodName);
    ExecutionObject call = method.execute();
    call.withInputParam(parameters);
    if (!input_.OutputStreamName.empty()) {
        call.withOutputParam(input_.streamRepository->get<HistoryStream>(input_.OutputStreamName));
    }
    call.synchronously();
}

} // namespace mqtt2
} // namespace arvolt
