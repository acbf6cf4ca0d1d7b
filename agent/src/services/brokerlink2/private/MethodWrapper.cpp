/*
 * Keeps a copy of the registration and builds from it the MethodTrigger to which execute forwards.
 * Both pointers in the input are dereferenced at once and must not be null.
 */
#include "MethodWrapper.h"

namespace arvolt {
namespace mqtt2 {

MethodWrapper::MethodWrapper(input const& in)
    : input_(in), trigger_(*in.streamRepository, *in.members, in.MethodName, in.InputStreamName,
                           in.SubscriptionRule, in.OutputStreamName)
{
}

} // namespace mqtt2
} // namespace arvolt
