#pragma once

#include <string>

namespace arvolt {
namespace core {

// Something with a name and a dotted path: types, type collections and groups; also their
// non-owning parent pointer.
class INamedObject
{
public:
    virtual ~INamedObject();
    virtual std::string GetName() const = 0;
    virtual std::string GetFullName() const = 0;
};

namespace streamcore {
using core::INamedObject;
} // namespace streamcore

} // namespace core
} // namespace arvolt
