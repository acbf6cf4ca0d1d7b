#pragma once

#include <arvolt/streamcore/BaseType.h>

#include <Poco/Dynamic/Var.h>

namespace arvolt {
namespace core {
namespace streamcore {

// What an expression node computes: one element, a list of elements (an index range), a logical
// result, or nothing (type None, empty value).
struct TypedValue
{
    BaseType type = BaseType::None;
    Poco::Dynamic::Var value;
};

} // namespace streamcore
} // namespace core
} // namespace arvolt
