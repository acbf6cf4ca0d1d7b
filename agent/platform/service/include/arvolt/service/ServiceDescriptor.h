#pragma once

#include <arvolt/service/Factory.h>
#include <arvolt/service/MethodDescriptor.h>
#include <arvolt/service/ServiceArgs.h>
#include <arvolt/service/StateAccessor.h>

#include <atomic>
#include <memory>
#include <string>

namespace arvolt {

class MemberRepository;
class Service;

namespace core {
namespace serialization {
class INode;
}
namespace streamcore {
class StreamGroup;
}
} // namespace core

// One service instance in the repository: its name, type, members and the service itself, which it
// owns. The service is destroyed with the descriptor, or later when a running method call still
// holds it.
class ServiceDescriptor : public StateAccessor
{
public:
    using INode = core::serialization::INode;
    using StreamGroup = core::streamcore::StreamGroup;

    // The members must be bound to the service already.
    ServiceDescriptor(std::string name, TypeInfo typeInfo, std::string memberGroupPath,
                      std::shared_ptr<MemberRepository> members, std::shared_ptr<Service> service);
    ~ServiceDescriptor() override;

    ServiceDescriptor(ServiceDescriptor const&) = delete;
    ServiceDescriptor& operator=(ServiceDescriptor const&) = delete;

    std::string const& name() const override;
    std::string const& typeName() const override;
    // True once the service's init has returned.
    bool initialised() const override;
    void setInitialised(bool initialised);

    virtual TypeInfo const& typeInfo() const;
    // The path of the member group in the stream repository.
    virtual std::string memberGroupPath() const;
    virtual std::weak_ptr<StreamGroup> memberGroup() const;
    // MethodNotFoundException when the service has no method of that name.
    virtual MethodDescriptor method(std::string const& name) const;

    // Initialises the running instance again (preInit and init, not setMembers).
    virtual void init(INode const& node, ServiceArgs const& args);
    virtual void shutdown();
    // "Name" and "Type" as attributes, then what the service writes itself.
    virtual void serialize(INode& node) const;

    Service& service() const;
    MemberRepository& members() const;

private:
    std::string name_;
    TypeInfo typeInfo_;
    std::string memberGroupPath_;
    std::shared_ptr<MemberRepository> members_;
    std::shared_ptr<Service> service_;
    std::atomic<bool> initialised_{false};
};

} // namespace arvolt
