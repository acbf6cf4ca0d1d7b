#pragma once

#include <arvolt/service/Method.h>

#include <string>

namespace arvolt {

// What is wrong with a member method's call that takes its parameters from its first input stream:
// "Input stream cannot be empty inside <method>" when it names no input, "Input stream null
// pointer in <method>." when the first is null; empty when the call names one.
std::string missingFirstInput(Method::Inputs const& inputs, std::string const& method);

} // namespace arvolt
