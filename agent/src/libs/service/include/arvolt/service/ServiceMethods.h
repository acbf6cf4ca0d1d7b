#pragma once

#include <arvolt/service/MemberRepository.h>
#include <arvolt/service/NativeMethod.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>
#include <arvolt/utils/Version.h>

#include <string>

namespace arvolt {

// Adds the native methods of the service class S to its members. Their parameter and result types
// stand in the service's own type group, all at one version.
template <class S> class ServiceMethods
{
public:
    ServiceMethods(MemberRepository& members, core::streamcore::StreamTypeRepository const& types,
                   std::string const& group, utils::Version const& version)
        : members_(members), types_(types), prefix_(group + types.groupSeparator()), version_(version)
    {
    }

    // The type of that name in the group, at the methods' version or the one given.
    Method::StreamType* type(std::string const& name) const { return type(name, version_); }
    Method::StreamType* type(std::string const& name, utils::Version const& version) const
    {
        return types_.Get(prefix_ + name).Get(version);
    }

    // The method bound to function, with one input and one output stream of the given types, or
    // none where a type is null.
    void add(std::string name, Method::StreamType* input, Method::StreamType* output,
             typename NativeMethod<S>::Function function) const
    {
        addNativeMethod<S>(members_, std::move(name), input, output, function);
    }

private:
    MemberRepository& members_;
    core::streamcore::StreamTypeRepository const& types_;
    std::string prefix_;
    utils::Version version_;
};

} // namespace arvolt
