/*
 * Ties one service instance to its name, type and member repository, so that other code can reach
 * them through one handle. Lookups of methods and streams go to the member repository, while the
 * lifecycle calls go to the service itself. The initialised flag is plain state here: init and
 * shutdown leave it alone, and the owner sets it through setInitialised.
 */
#include <arvolt/serialization/Serializer.h>
#include <arvolt/service/MemberRepository.h>
#include <arvolt/service/Service.h>
#include <arvolt/service/ServiceDescriptor.h>
#include <arvolt/streamcore/StreamGroup.h>

namespace arvolt {

namespace NodeFlag = core::serialization::NodeFlag;
using core::serialization::NodeRef;

ServiceDescriptor::ServiceDescriptor(std::string name, TypeInfo typeInfo, std::string memberGroupPath,
                                     std::shared_ptr<MemberRepository> members,
                                     std::shared_ptr<Service> service)
    : name_(std::move(name)), typeInfo_(std::move(typeInfo)), memberGroupPath_(std::move(memberGroupPath)),
      members_(std::move(members)), service_(std::move(service))
{
}

ServiceDescriptor::~ServiceDescriptor() = default;

std::string const& ServiceDescriptor::name() const
{
    return name_;
}

std::string const& ServiceDescriptor::typeName() const
{
    return typeInfo_.name;
}

bool ServiceDescriptor::initialised() const
{
    return initialised_;
}

void ServiceDescriptor::setInitialised(bool initialised)
{
    initialised_ = initialised;
}

TypeInfo const& ServiceDescriptor::typeInfo() const
{
    return typeInfo_;
}

std::string ServiceDescriptor::memberGroupPath() const
{
    return memberGroupPath_;
}

// The group is handed out weakly, so a caller has to lock the handle and check the result before
// use.
std::weak_ptr<ServiceDescriptor::StreamGroup> ServiceDescriptor::memberGroup() const
{
    return members_->streamGroup();
}

MethodDescriptor ServiceDescriptor::method(std::string const& name) const
{
    return members_->method(name);
}

// preInit has to finish before init starts; an exception from it leaves init uncalled.
void ServiceDescriptor::init(INode const& node, ServiceArgs const& args)
{
    service_->preInit(node, args, *members_);
    service_->init(node, args, *members_);
}

void ServiceDescriptor::shutdown()
{
    service_->shutdown();
}

// The name and type go in as attributes first, then the service adds its own content to the same
// node.
void ServiceDescriptor::serialize(INode& node) const
{
    NodeRef target(&node);
    target.AddNode("Name", NodeFlag::Attribute).SetValue(name_);
    target.AddNode("Type", NodeFlag::Attribute).SetValue(typeInfo_.name);
    service_->serialize(node);
}

Service& ServiceDescriptor::service() const
{
    return *service_;
}

MemberRepository& ServiceDescriptor::members() const
{
    return *members_;
}

} // namespace arvolt
