/*
 * Turns a tick into a call of the block built from the "ExecutionBlock" child; Execute catches the
 * block's failure exception around the subclass's _Execute, so the caller can go on to the next
 * tick.
 */
#include "Executors.h"
#include "Factories.h"

#include <arvolt/serialization/NodeRef.h>
#include <arvolt/serialization/Serializer.h>

#include <Poco/Logger.h>

namespace arvolt {

using core::serialization::NodeRef;
using core::serialization::Serializer;

IExecutor::~IExecutor() = default;

void IExecutor::Serialize(Serializer<NodeRef> const&, core::serialization::INode&) const {}

// The factory gets the parameter, not logger_, because block_ is initialised before logger_.
BaseExecutor::BaseExecutor(Poco::Logger& logger, NodeRef node, Serializer<NodeRef> const& serializer,
                           SerializerArgs const& args)
    : block_(factories::CreateExecutionBlock(logger, node["ExecutionBlock"], serializer, args)),
      logger_(logger)
{
}

void BaseExecutor::Execute(ExecutionContext const& context) const
{
    if (!block_) {
        return;
    }
    try {
        _Execute(context);
    } catch (ExecutionBlockExecuteException const& e) {
        // name_ is never set, so its quotes stay empty; e.what() names the block.
        logger_.error("Error in executor '" + name_ + "': " + e.what());
    }
}

std::string BaseExecutor::GetName() const
{
    return name_;
}

void SyncExecutor::_Execute(ExecutionContext const& context) const
{
    block_->Execute(context);
}

} // namespace arvolt
