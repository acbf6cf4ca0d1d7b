/*
 * Stores a method's name and declared parameter types, and decides whether the streams of a call
 * match them. execute() goes straight to the derived class's executeImpl without checking types,
 * so a caller that needs the check runs checkParamTypes first. Inputs and outputs are each
 * compared by position with their own list.
 */
#include <arvolt/service/Method.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/StreamType.h>

namespace arvolt {

using core::streamcore::StreamType;

Method::Method(std::string name, ParamViewCollection<StreamType> inputs,
               ParamViewCollection<StreamType> outputs)
    : name_(std::move(name)), inputs_(std::move(inputs)), outputs_(std::move(outputs))
{
}

Method::~Method() = default;

void Method::execute(Service& service, StreamGroup& group, Inputs const& inputs, Outputs const& outputs) const
{
    executeImpl(service, group, inputs, outputs);
}

ParamViewCollection<StreamType> const& Method::inputParamTypes() const
{
    return inputs_;
}

ParamViewCollection<StreamType> const& Method::outputParamTypes() const
{
    return outputs_;
}

std::string const& Method::name() const
{
    return name_;
}

namespace {

bool sameType(StreamType const* declared, StreamType const* given)
{
    // A null type on either side counts as a match, so only two known types can disagree.
    if (declared == nullptr || given == nullptr || declared == given) {
        return true;
    }
    return declared->GetVersion() == given->GetVersion() && declared->GetFullName() == given->GetFullName();
}

// A stream beyond the declared list has no type to fit.
template <class Stream>
bool fits(ParamViewCollection<StreamType> const& declared, ParamViewCollection<Stream> const& given)
{
    // The loop runs over the given streams: one stream for two declared types fits, while a
    // non-null third fails at index 2.
    for (std::size_t i = 0; i < given.size(); ++i) {
        if (given[i] == nullptr) {
            continue;
        }
        if (i >= declared.size() || !sameType(declared[i], given[i]->streamType())) {
            return false;
        }
    }
    return true;
}

} // namespace

bool Method::checkParamTypes(Inputs const& inputs, Outputs const& outputs) const
{
    // An exception during the comparison counts as no fit.
    try {
        return fits(inputParamTypes(), inputs) && fits(outputParamTypes(), outputs);
    } catch (...) {
        return false;
    }
}

} // namespace arvolt
