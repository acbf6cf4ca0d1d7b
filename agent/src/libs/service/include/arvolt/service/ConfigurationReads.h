#pragma once

#include <arvolt/serialization/ErrorHandlers.h>
#include <arvolt/serialization/NodeRef.h>
#include <arvolt/serialization/Rules.h>
#include <arvolt/serialization/Serializer.h>

#include <string>

namespace Poco {
class Logger;
}

namespace arvolt {

// What every service's configuration reader starts with when it reads the service's node: the
// rules and error handlers of the serializer, one serializer, and the typed reads the readers share.
// A reader takes them all with `using namespace configreads;`.
namespace configreads {

using core::serialization::Mandatory;
using core::serialization::NodeRef;
using core::serialization::Optional;
using core::serialization::Serializer;
using core::serialization::StandardErrorHandler;
using core::serialization::StandardValueErrorHandler;
using core::serialization::Throw;

Serializer<NodeRef> const& serializer();

// The node's value, or the fallback when it is missing or does not read as a T.
template <class T> T readOr(NodeRef const& node, T const& fallback)
{
    return serializer().Deserialize<T>(node, Mandatory(), StandardValueErrorHandler<T>(fallback));
}

// The node's text; empty when it is missing.
std::string readText(NodeRef const& node);
// The node's text; a missing node throws, logged through the logger.
std::string readMandatoryText(NodeRef const& node, Poco::Logger& logger);
// The node's value read as a path; empty when it is missing.
std::string readPath(NodeRef const& node);

} // namespace configreads
} // namespace arvolt
