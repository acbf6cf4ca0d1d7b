#pragma once

#include <arvolt/streamcore/BaseType.h>
#include <arvolt/utils/BaseException.h>

#include <string>

namespace arvolt {
namespace core {
namespace streamcore {

// An entry accessed through an accessor its type does not admit.
class TypeMismatchException : public utils::BaseException
{
public:
    TypeMismatchException(BaseType entryType, BaseType requestedType);
    ~TypeMismatchException() override;

    // "Type '<entry>' is not compatible with type '<requested>'." and a line feed.
    static std::string CreateMsg(BaseType entryType, BaseType requestedType);
};

} // namespace streamcore
} // namespace core
} // namespace arvolt
