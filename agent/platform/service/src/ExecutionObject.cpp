/*
 * Collects the parameter streams of one method call and then runs it. The adding methods append in
 * call order, which fixes each stream's position, and return the object for chaining. The service
 * and the method are looked up only in synchronously(), so a service that is gone by then raises
 * ServiceNotFoundException.
 */
#include "ServiceMembers.h"

#include <arvolt/service/ExecutionObject.h>
#include <arvolt/service/ServiceExceptions.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/StreamGroup.h>

namespace arvolt {

ExecutionObject::ExecutionObject(std::weak_ptr<detail::ServiceMembers> members, std::string instanceName,
                                 std::string methodName)
    : members_(std::move(members)), instanceName_(std::move(instanceName)), methodName_(std::move(methodName))
{
}

ExecutionObject& ExecutionObject::withInputParam(HistoryStream const& stream)
{
    inputs_.add(stream);
    return *this;
}

ExecutionObject& ExecutionObject::withOutputParam(HistoryStream& stream)
{
    outputs_.add(stream);
    return *this;
}

ExecutionObject& ExecutionObject::withInputParams(ParamViewCollection<HistoryStream const> const& streams)
{
    inputs_.append(streams);
    return *this;
}

ExecutionObject& ExecutionObject::withOutputParams(ParamViewCollection<HistoryStream> const& streams)
{
    outputs_.append(streams);
    return *this;
}

void ExecutionObject::synchronously()
{
    // Both strong references last until the method returns, so neither the service nor its members
    // are destroyed while it runs.
    std::shared_ptr<detail::ServiceMembers> const members = members_.lock();
    std::shared_ptr<Service> service;
    if (members) {
        // The lock covers only the copy of the pointer, so a slow method does not hold it.
        std::lock_guard<std::mutex> lock(members->mutex);
        service = members->service.lock();
    }
    if (!service) {
        throw ServiceNotFoundException(instanceName_);
    }
    Method const* method = members->select(methodName_, inputs_, outputs_);
    if (method == nullptr) {
        throw MethodNotFoundException(methodName_, instanceName_);
    }
    method->execute(*service, *members->group, inputs_, outputs_);
}

} // namespace arvolt
