#pragma once

#include <arvolt/service/MethodDescriptor.h>

#include <memory>
#include <string>

namespace arvolt {

class IStream;
class Method;
class Service;

namespace core {
namespace streamcore {
class StreamGroup;
}
} // namespace core

namespace detail {
struct ServiceMembers;
}

// What one service instance publishes: its methods and the streams of its member group.
class MemberRepository
{
public:
    using StreamGroup = core::streamcore::StreamGroup;

    // The group is the instance's member group in the stream repository; std::invalid_argument
    // when it is null. It is kept alive as long as the instance, so streams a service holds by
    // pointer cannot vanish under it.
    MemberRepository(std::string instanceName, std::shared_ptr<StreamGroup> group);
    ~MemberRepository();

    MemberRepository(MemberRepository const&) = delete;
    MemberRepository& operator=(MemberRepository const&) = delete;

    // The instance the methods run on; held weakly.
    void bind(std::weak_ptr<Service> const& service);

    // Takes the method; several methods may share a name. std::invalid_argument for null.
    void addMethod(std::unique_ptr<Method> method);
    // Hands the stream to the member group, which owns it from then on: when the name is taken
    // the offered stream is deleted and the present one returned.
    IStream* addStream(std::string const& name, IStream* stream);
    std::shared_ptr<StreamGroup> streamGroup() const;
    // MethodNotFoundException when no method has that name.
    MethodDescriptor method(std::string const& name) const;

    std::string const& instanceName() const;

private:
    std::shared_ptr<detail::ServiceMembers> d;
};

} // namespace arvolt
