/*
 * Records what a service publishes, its methods and member streams, in a ServiceMembers object
 * shared with the method descriptors it hands out. The descriptors hold that object weakly, and it
 * holds the service weakly, so neither keeps a service alive. bind() must come before any
 * descriptor is executed, since an unbound service looks like one that is gone.
 */
#include "ServiceMembers.h"

#include <arvolt/service/MemberRepository.h>
#include <arvolt/service/ServiceExceptions.h>
#include <arvolt/streamcore/StreamGroup.h>

#include <stdexcept>

namespace arvolt {

MemberRepository::MemberRepository(std::string instanceName, std::shared_ptr<StreamGroup> group)
{
    // addStream() uses the group without a test, so a null one is refused here.
    if (!group) {
        throw std::invalid_argument("The member group of service '" + instanceName + "' is null.");
    }
    d = std::make_shared<detail::ServiceMembers>(std::move(instanceName), std::move(group));
}

MemberRepository::~MemberRepository() = default;

void MemberRepository::bind(std::weak_ptr<Service> const& service)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->service = service;
}

void MemberRepository::addMethod(std::unique_ptr<Method> method)
{
    if (!method) {
        throw std::invalid_argument("The method to add to service '" + d->instanceName + "' is null.");
    }
    std::lock_guard<std::mutex> lock(d->mutex);
    d->methods.push_back(std::move(method));
}

IStream* MemberRepository::addStream(std::string const& name, IStream* stream)
{
    return d->group->add(name, stream);
}

std::shared_ptr<MemberRepository::StreamGroup> MemberRepository::streamGroup() const
{
    return d->group;
}

MethodDescriptor MemberRepository::method(std::string const& name) const
{
    // Only the name is checked here; which of several methods sharing it runs is decided at the
    // call, from its parameters.
    if (!d->hasMethod(name)) {
        throw MethodNotFoundException(name, d->instanceName);
    }
    return MethodDescriptor(d, d->instanceName, name);
}

std::string const& MemberRepository::instanceName() const
{
    return d->instanceName;
}

} // namespace arvolt
