#pragma once

#include <istream>
#include <string>

namespace Poco {
namespace OSP {

// Writes the stream to a temporary file beside target and renames it over target, so that
// readers (and a library that is still mapped) never see a half-written or truncated file.
// Missing parent directories are created; on failure no temporary file is left behind.
void writeReplacing(std::string const& target, std::istream& content);

} // namespace OSP
} // namespace Poco
