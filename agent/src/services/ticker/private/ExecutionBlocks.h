#pragma once

#include "ParamSources.h"

#include <arvolt/service/Method.h>
#include <arvolt/service/MethodDescriptor.h>
#include <arvolt/service/ParamViewCollection.h>
#include <arvolt/utils/BaseException.h>

#include <memory>
#include <string>
#include <vector>

namespace arvolt {

// A call of the block failed; the message names the block.
class ExecutionBlockExecuteException : public BaseException
{
public:
    ExecutionBlockExecuteException(std::string const& blockName, std::string const& reason);
    ~ExecutionBlockExecuteException() override;
};

// What one tick calls.
class IExecutionBlock : public core::serialization::ISerializable
{
public:
    ~IExecutionBlock() override;
    void Serialize(core::serialization::Serializer<core::serialization::NodeRef> const& serializer,
                   core::serialization::INode& node) const override;
    virtual void Execute(ExecutionContext const& context) const = 0;
    virtual std::string GetName() const = 0;
};

// Gathers the streams of its sources, inputs then outputs, and hands them to _Execute.
class BaseExecutionBlock : public IExecutionBlock
{
public:
    BaseExecutionBlock(Poco::Logger& logger, core::serialization::NodeRef node,
                       core::serialization::Serializer<core::serialization::NodeRef> const& serializer);
    void Execute(ExecutionContext const& context) const override;
    std::string GetName() const override;

protected:
    virtual void _Execute(ExecutionContext const& context,
                          ParamViewCollection<HistoryStream const> const& inputs,
                          ParamViewCollection<HistoryStream> const& outputs) const = 0;
    // One source per child element of "InputParameters" and of "OutputParameters", in document order.
    void CreateParamSources(core::serialization::Serializer<core::serialization::NodeRef> const& serializer,
                            core::serialization::NodeRef node, SerializerArgs const& args);

    Poco::Logger& logger_;
    std::string name_;
    std::vector<std::shared_ptr<IParamSource>> inputs_;
    std::vector<std::shared_ptr<IParamSource>> outputs_;
};

// Calls one member method of another service instance, resolved once when the block is made.
class MethodExecutionBlock : public BaseExecutionBlock
{
public:
    MethodExecutionBlock(Poco::Logger& logger, core::serialization::NodeRef node,
                         core::serialization::Serializer<core::serialization::NodeRef> const& serializer,
                         SerializerArgs const& args);

protected:
    void _Execute(ExecutionContext const& context, ParamViewCollection<HistoryStream const> const& inputs,
                  ParamViewCollection<HistoryStream> const& outputs) const override;

private:
    std::unique_ptr<MethodDescriptor> method_;
};

} // namespace arvolt
