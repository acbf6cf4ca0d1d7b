#pragma once

#include <arvolt/service/ServiceMethods.h>
#include <arvolt/utils/Version.h>

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

namespace arvolt {

// A parameter type of a table's method by its name in the service's type group, at the methods'
// version unless one is given; none where null.
struct MethodParamType
{
    MethodParamType(std::nullptr_t) {}
    MethodParamType(char const* typeName) : name(typeName) {}
    MethodParamType(char const* typeName, utils::Version const& typeVersion)
        : name(typeName), version(typeVersion)
    {
    }

    char const* name = nullptr;
    std::optional<utils::Version> version;
};

// One native method of S: its name, its input and output types and the function it runs.
template <class S> struct MethodTableEntry
{
    char const* name;
    MethodParamType input;
    MethodParamType output;
    typename NativeMethod<S>::Function function;
};

// Adds the methods of the table in its order. Every type is looked up before the first method is
// added, so a lookup that throws adds none.
template <class S>
void addMethods(ServiceMethods<S> const& methods, std::initializer_list<MethodTableEntry<S>> table)
{
    auto const resolve = [&methods](MethodParamType const& type) -> Method::StreamType* {
        if (type.name == nullptr) {
            return nullptr;
        }
        return type.version ? methods.type(type.name, *type.version) : methods.type(type.name);
    };
    std::vector<std::pair<Method::StreamType*, Method::StreamType*>> types;
    types.reserve(table.size());
    for (MethodTableEntry<S> const& entry : table) {
        types.emplace_back(resolve(entry.input), resolve(entry.output));
    }
    auto type = types.begin();
    for (MethodTableEntry<S> const& entry : table) {
        methods.add(entry.name, type->first, type->second, entry.function);
        ++type;
    }
}

} // namespace arvolt
