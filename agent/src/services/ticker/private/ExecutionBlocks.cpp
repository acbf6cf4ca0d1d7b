/*
 * Execution blocks read their name and parameters from a configuration node and later run a
 * service method on the streams these parameters stand for. The constructor looks up the method
 * once, whereas Execute() asks the sources for their streams on each call and passes both
 * collections to _Execute().
 */
#include "ExecutionBlocks.h"
#include "Factories.h"

#include <arvolt/serialization/ErrorHandlers.h>
#include <arvolt/serialization/NodeRef.h>
#include <arvolt/serialization/Rules.h>
#include <arvolt/serialization/Serializer.h>
#include <arvolt/service/ExecutionObject.h>
#include <arvolt/service/ServiceDescriptor.h>
#include <arvolt/service/ServiceRepository.h>
#include <arvolt/streamcore/HistoryStream.h>

#include <Poco/Logger.h>

#include <stdexcept>

namespace arvolt {

using core::serialization::Mandatory;
using core::serialization::NodeRef;
using core::serialization::Serializer;
using core::serialization::Throw;

// Adds the final full stop itself, so a reason of "x" ends the message with "Reason: x.".
ExecutionBlockExecuteException::ExecutionBlockExecuteException(std::string const& blockName,
                                                               std::string const& reason)
    : BaseException("Could not execute method execution block '" + blockName + "'. Reason: " + reason + ".")
{
}

ExecutionBlockExecuteException::~ExecutionBlockExecuteException() = default;

IExecutionBlock::~IExecutionBlock() = default;

// A block that does not override this writes nothing and reports no error.
void IExecutionBlock::Serialize(Serializer<NodeRef> const&, core::serialization::INode&) const {}

// A missing name throws. Parameters are not read here; a derived constructor has to call
// CreateParamSources().
BaseExecutionBlock::BaseExecutionBlock(Poco::Logger& logger, NodeRef node,
                                       Serializer<NodeRef> const& serializer)
    : logger_(logger),
      name_(serializer.Deserialize<std::string>(node["Name"], Mandatory(), Throw(true, Poco::Logger::root())))
{
}

// Streams are passed on in configuration order. An exception from getStream() leaves unchanged,
// without the block's name.
void BaseExecutionBlock::Execute(ExecutionContext const& context) const
{
    ParamViewCollection<HistoryStream const> inputs;
    for (auto const& source : inputs_) {
        inputs.add(source->getStream());
    }
    ParamViewCollection<HistoryStream> outputs;
    for (auto const& source : outputs_) {
        outputs.add(source->getStream());
    }
    _Execute(context, inputs, outputs);
}

std::string BaseExecutionBlock::GetName() const
{
    return name_;
}

// Appends to the lists, so a second call would add the parameters again.
void BaseExecutionBlock::CreateParamSources(Serializer<NodeRef> const& serializer, NodeRef node,
                                            SerializerArgs const& args)
{
    auto const fill = [&](NodeRef const& parameters, std::vector<std::shared_ptr<IParamSource>>& sources) {
        for (NodeRef const& child : parameters.GetNodes()) {
            // GetNodes() returns attributes along with child elements, and only elements describe
            // a parameter.
            if ((child.GetFlags() & core::serialization::NodeFlag::Attribute) != 0) {
                continue;
            }
            sources.emplace_back(factories::CreateParamSource(logger_, child, serializer, args));
        }
    };
    fill(node["InputParameters"], inputs_);
    fill(node["OutputParameters"], outputs_);
}

MethodExecutionBlock::MethodExecutionBlock(Poco::Logger& logger, NodeRef node,
                                           Serializer<NodeRef> const& serializer, SerializerArgs const& args)
    : BaseExecutionBlock(logger, node, serializer)
{
    CreateParamSources(serializer, node, args);
    if (args.serviceRepository == nullptr) {
        throw std::invalid_argument("Service repository used by method execution block '" + name_ +
                                    "' does not exist");
    }
    auto const thrower = Throw(true, Poco::Logger::root());
    std::string const serviceName =
        serializer.Deserialize<std::string>(node["Service"], Mandatory(), thrower);
    std::string const methodName = serializer.Deserialize<std::string>(node["Method"], Mandatory(), thrower);
    // The service is held only while constructing; the block keeps just the method descriptor.
    std::shared_ptr<ServiceDescriptor> const service = args.serviceRepository->service(serviceName).lock();
    if (!service) {
        throw std::invalid_argument("Service '" + serviceName + "' used by method execution block '" + name_ +
                                    "' does not exist");
    }
    method_.reset(new MethodDescriptor(service->method(methodName)));
}

void MethodExecutionBlock::_Execute(ExecutionContext const&,
                                    ParamViewCollection<HistoryStream const> const& inputs,
                                    ParamViewCollection<HistoryStream> const& outputs) const
{
    try {
        // Returns when the method has finished, so its exceptions arrive here. Their text is kept
        // and the block's name added, but the original type is lost to the caller.
        method_->execute().withInputParams(inputs).withOutputParams(outputs).synchronously();
    } catch (std::exception const& e) {
        throw ExecutionBlockExecuteException(name_, e.what());
    }
}

} // namespace arvolt
