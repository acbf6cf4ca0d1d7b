#pragma once

#include <string>

// The two texts of a failed check: "Failed assertion '<expression>' <message> @[<source>:<line>]" and,
// without a message, "Failed assertion: '<expression>' @[<source>:<line>]". The source is the path below
// the source tree without its extension; source and line are the check's stated place, kept fixed so
// that the texts stay the same as the code moves.
namespace tgx::assertion {

std::string text(const std::string& expression, const std::string& message, const char* source, int line);
std::string shortText(const std::string& expression, const char* source, int line);

} // namespace tgx::assertion
