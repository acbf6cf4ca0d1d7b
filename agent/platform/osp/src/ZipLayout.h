#pragma once

#include <istream>
#include <string>

namespace Poco {
namespace OSP {

// Checks what a zip archive's records claim against the archive's real length before the zip reader
// believes them: the end records, the central directory's size and offset, and each entry's local
// header and sizes, which must tile the bytes before the directory. Poco's reader walks the records in
// sequence and allocates what a ZIP64 end record claims, so a few bytes could ask for gigabytes.
// Returns an empty text when the layout holds, otherwise what is wrong with it.
std::string zipLayoutProblem(std::istream& in);

} // namespace OSP
} // namespace Poco
