#pragma once

#include <arvolt/service/MemberRepository.h>
#include <arvolt/service/Method.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>

namespace arvolt {

// A method bound to a member function of the service class S.
template <class S> class NativeMethod : public Method
{
public:
    using Function = void (S::*)(StreamGroup& group, Inputs const& inputs, Outputs const& outputs);

    NativeMethod(std::string name, ParamViewCollection<StreamType> inputs,
                 ParamViewCollection<StreamType> outputs, Function function)
        : Method(std::move(name), std::move(inputs), std::move(outputs)), function_(function)
    {
    }

    std::unique_ptr<Method> clone() const override
    {
        return std::unique_ptr<Method>(new NativeMethod(*this));
    }

protected:
    NativeMethod(NativeMethod const&) = default;

    void executeImpl(Service& service, StreamGroup& group, Inputs const& inputs,
                     Outputs const& outputs) const override
    {
        S* const target = dynamic_cast<S*>(&service);
        if (target == nullptr) {
            throw std::logic_error("Cannot use this service pointer since it cannot be casted to '" +
                                   std::string(typeid(S*).name()) + "'.");
        }
        (target->*function_)(group, inputs, outputs);
    }

private:
    Function function_;
};

// Adds the method of S bound to function, with one input and one output stream of the given types,
// or none where a type is null.
template <class S>
void addNativeMethod(MemberRepository& members, std::string name, Method::StreamType* input,
                     Method::StreamType* output, typename NativeMethod<S>::Function function)
{
    ParamViewCollection<Method::StreamType> inputs;
    if (input != nullptr) {
        inputs.add(input);
    }
    ParamViewCollection<Method::StreamType> outputs;
    if (output != nullptr) {
        outputs.add(output);
    }
    members.addMethod(std::make_unique<NativeMethod<S>>(std::move(name), inputs, outputs, function));
}

} // namespace arvolt
