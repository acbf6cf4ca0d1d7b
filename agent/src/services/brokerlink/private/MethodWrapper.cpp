/*
 * Builds the trigger from the input's fields; both pointers are dereferenced, so neither may be
 * null.
 */
#include "MethodWrapper.h"

namespace arvolt {

MethodWrapper::MethodWrapper(input const& in)
    : trigger_(*in.streamRepository, *in.members, in.methodName, in.inputStreamName, in.subscriptionRule,
               in.outputStreamName)
{
}

} // namespace arvolt
