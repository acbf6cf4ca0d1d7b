#pragma once

#include <arvolt/serialization/ErrorHandlers.h>
#include <arvolt/serialization/NodeRef.h>
#include <arvolt/serialization/Rules.h>
#include <arvolt/serialization/Serializer.h>

#include <string>

namespace arvolt {
namespace brokerconfig {

// The typed reads both connectors' configurations make.
core::serialization::Serializer<core::serialization::NodeRef> const& serializer();

// The node's value, or the fallback when it is missing or does not read as a T.
template <class T> T readOr(core::serialization::NodeRef const& node, T const& fallback)
{
    return serializer().Deserialize<T>(node, core::serialization::Mandatory(),
                                       core::serialization::StandardValueErrorHandler<T>(fallback));
}

// The node's text; empty when it is missing.
std::string readText(core::serialization::NodeRef const& node);
// The node's value read as a path; empty when it is missing.
std::string readPath(core::serialization::NodeRef const& node);

// The overflow strategies as both connectors number them: 0 "Blocking", 1 "IgnoreNew",
// 2 "RemoveOldest". Any letter case reads; any other text is Blocking.
int overflowStrategyFrom(std::string const& text);
char const* overflowStrategyName(int strategy);

} // namespace brokerconfig
} // namespace arvolt
