#pragma once

#include <arvolt/service/Method.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace arvolt {
namespace detail {

// The state behind a member repository, shared with the method descriptors of the instance so
// that they can find the instance again without keeping it alive.
struct ServiceMembers
{
    ServiceMembers(std::string instanceName, std::shared_ptr<core::streamcore::StreamGroup> group);

    bool hasMethod(std::string const& name) const;
    // The first method of that name whose parameter types fit, otherwise the first of that name;
    // null when there is none. Methods are never removed, so the pointer stays valid as long as
    // this object.
    Method const* select(std::string const& name, Method::Inputs const& inputs,
                         Method::Outputs const& outputs) const;

    std::string const instanceName;
    std::shared_ptr<core::streamcore::StreamGroup> const group;

    mutable std::mutex mutex;
    std::weak_ptr<Service> service;
    std::vector<std::unique_ptr<Method>> methods;
};

} // namespace detail
} // namespace arvolt
