#pragma once

#include <arvolt/service/ParamViewCollection.h>

#include <memory>
#include <string>

namespace arvolt {

class HistoryStream;
class Service;

namespace core {
namespace streamcore {
class StreamGroup;
class StreamType;
} // namespace streamcore
} // namespace core

// A member method a service publishes: its name and the stream types of its input and output
// parameters. Several methods may share a name; a call picks the one whose types fit.
class Method
{
public:
    using StreamGroup = core::streamcore::StreamGroup;
    using StreamType = core::streamcore::StreamType;
    using Inputs = ParamViewCollection<HistoryStream const>;
    using Outputs = ParamViewCollection<HistoryStream>;

    Method(std::string name, ParamViewCollection<StreamType> inputs, ParamViewCollection<StreamType> outputs);
    virtual ~Method();

    // Runs the method on the service with its member group; exceptions pass through.
    virtual void execute(Service& service, StreamGroup& group, Inputs const& inputs,
                         Outputs const& outputs) const;
    virtual std::unique_ptr<Method> clone() const = 0;
    virtual ParamViewCollection<StreamType> const& inputParamTypes() const;
    virtual ParamViewCollection<StreamType> const& outputParamTypes() const;
    virtual std::string const& name() const;
    // Whether every given stream has the declared type at its position (the same type object, or
    // the same full name and version). Missing parameters fit: methods report them themselves.
    // Never throws.
    virtual bool checkParamTypes(Inputs const& inputs, Outputs const& outputs) const;

protected:
    Method(Method const&) = default;
    Method& operator=(Method const&) = default;

    virtual void executeImpl(Service& service, StreamGroup& group, Inputs const& inputs,
                             Outputs const& outputs) const = 0;

private:
    std::string name_;
    ParamViewCollection<StreamType> inputs_;
    ParamViewCollection<StreamType> outputs_;
};

} // namespace arvolt
