/*
 * Turns a remembered instance and method name into a call object, provided the service still
 * exists. A default-constructed descriptor has an empty weak pointer, so execute() throws for it
 * too.
 */
#include "ServiceMembers.h"

#include <arvolt/service/ExecutionObject.h>
#include <arvolt/service/MethodDescriptor.h>
#include <arvolt/service/ServiceExceptions.h>

namespace arvolt {

MethodDescriptor::MethodDescriptor() = default;

MethodDescriptor::MethodDescriptor(std::weak_ptr<detail::ServiceMembers> members, std::string instanceName,
                                   std::string methodName)
    : members_(std::move(members)), instanceName_(std::move(instanceName)), methodName_(std::move(methodName))
{
}

ExecutionObject MethodDescriptor::execute() const
{
    // This is only an early check: the returned object holds the members weakly again, and
    // synchronously() repeats the test because the service may go in between.
    bool alive = false;
    if (std::shared_ptr<detail::ServiceMembers> const members = members_.lock()) {
        std::lock_guard<std::mutex> lock(members->mutex);
        alive = !members->service.expired();
    }
    if (!alive) {
        throw ServiceNotFoundException(instanceName_);
    }
    return ExecutionObject(members_, instanceName_, methodName_);
}

std::string const& MethodDescriptor::instanceName() const
{
    return instanceName_;
}

std::string const& MethodDescriptor::methodName() const
{
    return methodName_;
}

} // namespace arvolt
