/*
 * Turns configuration nodes into executors, execution blocks and param sources by comparing a
 * node's type text with the known names. Each function hands its arguments on to the constructor
 * it picks, so an exception thrown there reaches the caller just as the one for an unknown type
 * does. Building an executor leads back here for its block, so a single call from the service
 * makes the nested objects too.
 */
#include "Factories.h"
#include "ExecutionBlocks.h"
#include "Executors.h"

#include <arvolt/serialization/ErrorHandlers.h>
#include <arvolt/serialization/NodeRef.h>
#include <arvolt/serialization/Rules.h>
#include <arvolt/serialization/Serializer.h>

#include <Poco/Logger.h>

#include <stdexcept>

namespace arvolt {
namespace factories {

using core::serialization::NodeRef;
using core::serialization::Serializer;

namespace {

// An absent "Type" child breaks the Mandatory rule and the handler throws, so the comparisons in
// the callers never see a missing type.
std::string typeOf(NodeRef const& node, Serializer<NodeRef> const& serializer)
{
    return serializer.Deserialize<std::string>(node["Type"], core::serialization::Mandatory(),
                                               core::serialization::Throw(true, Poco::Logger::root()));
}

} // namespace

IExecutor* CreateExecutor(Poco::Logger& logger, NodeRef node, Serializer<NodeRef> const& serializer,
                          SerializerArgs const& args)
{
    if (typeOf(node, serializer) == "SyncExecutor") {
        return new SyncExecutor(logger, node, serializer, args);
    }
    throw std::runtime_error("Could not create executor. Reason: Executor type does not exist.");
}

IExecutionBlock* CreateExecutionBlock(Poco::Logger& logger, NodeRef node,
                                      Serializer<NodeRef> const& serializer, SerializerArgs const& args)
{
    if (typeOf(node, serializer) == "MethodExecutionBlock") {
        return new MethodExecutionBlock(logger, node, serializer, args);
    }
    throw std::runtime_error(
        "Could not create execution block. Reason: Execution block type does not exist.");
}

IParamSource* CreateParamSource(Poco::Logger& logger, NodeRef node, Serializer<NodeRef> const& serializer,
                                SerializerArgs const& args)
{
    // Read once, since it may be compared twice.
    std::string const type = typeOf(node, serializer);
    if (type == "GlobalRepo") {
        return new GlobalRepoParamSource(logger, node, serializer, args);
    }
    if (type == "Inline") {
        return new InlineParamSource(logger, node, serializer, args);
    }
    throw std::runtime_error("Could not create param source. Reason: Param source type does not exist.");
}

} // namespace factories
} // namespace arvolt
