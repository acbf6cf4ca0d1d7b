#pragma once

#include "Sep/SEP_Command.h"
#include "Sep/SEP_ProtRc.h"

#include <string>

namespace tgx::slowaxisangle {

// The library's last error, one per thread: a kind and a text of at most 256 bytes.
struct error
{
    enum Kind { SEPCommand = 0, String = 1, Internal = 2, None = 3 };
    static constexpr unsigned c_textSize = 256;
    Kind kind = None;
    char text[c_textSize] = {};
};

// The kind of the calling thread's last error, reset to None; the text is "no error" for None.
int getError(std::string* text);
void setStringError(char const* format, ...) __attribute__((format(printf, 1, 2)));
void setInternalError(char const* format, ...) __attribute__((format(printf, 1, 2)));
// A failed command; rc SepOk is a caller's fault (std::logic_error).
void setSEPCommandError(SEP::CommandC const& command, SEP::ProtRcT rc, std::string name);

} // namespace tgx::slowaxisangle
