#pragma once

#include <memory>
#include <string>

namespace arvolt {

class ExecutionObject;

namespace detail {
struct ServiceMembers;
}

// A method of a named service instance, by name. It holds the instance weakly, so it may be kept:
// once the instance is gone, execute() throws ServiceNotFoundException.
class MethodDescriptor
{
public:
    // Refers to no instance.
    MethodDescriptor();
    MethodDescriptor(std::weak_ptr<detail::ServiceMembers> members, std::string instanceName,
                     std::string methodName);

    ExecutionObject execute() const;

    std::string const& instanceName() const;
    std::string const& methodName() const;

private:
    std::weak_ptr<detail::ServiceMembers> members_;
    std::string instanceName_;
    std::string methodName_;
};

} // namespace arvolt
