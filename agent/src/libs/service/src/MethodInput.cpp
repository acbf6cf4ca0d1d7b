/*
 * Turns an absent or null first input into an error text; an empty text means it is there.
 */
#include <arvolt/service/MethodInput.h>

namespace arvolt {

std::string missingFirstInput(Method::Inputs const& inputs, std::string const& method)
{
    if (inputs.empty()) {
        return "Input stream cannot be empty inside " + method;
    }
    if (inputs[0] == nullptr) {
        return "Input stream null pointer in " + method + ".";
    }
    return {};
}

} // namespace arvolt
