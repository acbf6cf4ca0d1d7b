#pragma once

#include "ParamSources.h"

namespace arvolt {

class IExecutor;
class IExecutionBlock;

// Each picks the class by the node's mandatory "Type" (exact, case-sensitive) and returns a new
// object owned by the caller; another type throws std::runtime_error.
namespace factories {

IExecutor* CreateExecutor(Poco::Logger& logger, core::serialization::NodeRef node,
                          core::serialization::Serializer<core::serialization::NodeRef> const& serializer,
                          SerializerArgs const& args);
IExecutionBlock*
CreateExecutionBlock(Poco::Logger& logger, core::serialization::NodeRef node,
                     core::serialization::Serializer<core::serialization::NodeRef> const& serializer,
                     SerializerArgs const& args);
IParamSource*
CreateParamSource(Poco::Logger& logger, core::serialization::NodeRef node,
                  core::serialization::Serializer<core::serialization::NodeRef> const& serializer,
                  SerializerArgs const& args);

} // namespace factories
} // namespace arvolt
