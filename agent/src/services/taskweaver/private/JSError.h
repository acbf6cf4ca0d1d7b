#pragma once

#include <duktape.h>

#include <cstdlib>
#include <string>

namespace arvolt {

// Raises a Duktape error whose message is the text as it stands (never a format).
[[noreturn]] inline void throwScriptError(duk_context* ctx, duk_errcode_t code, std::string const& message)
{
    duk_error_raw(ctx, code, __FILE__, __LINE__, "%s", message.c_str());
    std::abort(); // not reached: the error unwinds as an exception
}

} // namespace arvolt
