/*
 * Searches the methods of one instance by name and, for select, by parameter types. Both searches
 * lock the non-recursive mutex themselves, so a caller must not hold it already.
 */
#include "ServiceMembers.h"

namespace arvolt {
namespace detail {

ServiceMembers::ServiceMembers(std::string instanceName, std::shared_ptr<core::streamcore::StreamGroup> group)
    : instanceName(std::move(instanceName)), group(std::move(group))
{
}

bool ServiceMembers::hasMethod(std::string const& name) const
{
    std::lock_guard<std::mutex> lock(mutex);
    for (auto const& method : methods) {
        if (method->name() == name) {
            return true;
        }
    }
    return false;
}

Method const* ServiceMembers::select(std::string const& name, Method::Inputs const& inputs,
                                     Method::Outputs const& outputs) const
{
    std::lock_guard<std::mutex> lock(mutex);
    // Kept as the fallback: with "Create" declared for type version 1.0.0 and then for 1.1.0, an
    // input of 1.1.0 returns the second, and an input fitting neither returns the first.
    Method const* first = nullptr;
    for (auto const& method : methods) {
        if (method->name() != name) {
            continue;
        }
        if (method->checkParamTypes(inputs, outputs)) {
            return method.get();
        }
        if (first == nullptr) {
            first = method.get();
        }
    }
    return first;
}

} // namespace detail
} // namespace arvolt
