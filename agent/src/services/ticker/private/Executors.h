#pragma once

#include "ExecutionBlocks.h"
#include "ParamSources.h"

#include <memory>
#include <string>

namespace arvolt {

// How a tick makes its call.
class IExecutor : public core::serialization::ISerializable
{
public:
    ~IExecutor() override;
    void Serialize(core::serialization::Serializer<core::serialization::NodeRef> const& serializer,
                   core::serialization::INode& node) const override;
    virtual void Execute(ExecutionContext const& context) const = 0;
    virtual std::string GetName() const = 0;
};

// Owns the block of its "ExecutionBlock" child; a failed call is logged, never thrown.
class BaseExecutor : public IExecutor
{
public:
    BaseExecutor(Poco::Logger& logger, core::serialization::NodeRef node,
                 core::serialization::Serializer<core::serialization::NodeRef> const& serializer,
                 SerializerArgs const& args);
    void Execute(ExecutionContext const& context) const override;
    std::string GetName() const override;

protected:
    virtual void _Execute(ExecutionContext const& context) const = 0;

    std::unique_ptr<IExecutionBlock> block_;
    Poco::Logger& logger_;
    std::string name_; // no configuration names an executor
};

// Runs the block on the calling thread.
class SyncExecutor : public BaseExecutor
{
public:
    using BaseExecutor::BaseExecutor;

protected:
    void _Execute(ExecutionContext const& context) const override;
};

} // namespace arvolt
