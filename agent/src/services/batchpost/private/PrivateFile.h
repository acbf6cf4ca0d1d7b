#pragma once

#include <cstddef>
#include <string>

namespace batchpost {

// Writes the bytes into a new file of mode 0600 beside the path and renames it over the path, so that
// whatever stood at the name (a file, a symbolic link) is replaced and nothing is followed. Throws
// std::system_error naming the path; the path is then untouched.
void replaceFile(std::string const& path, char const* data, std::size_t size);

} // namespace batchpost
