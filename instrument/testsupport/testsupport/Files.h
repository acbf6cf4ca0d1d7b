#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

// The whole content of a file; empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);
// Replaces a file's content with the given bytes.
void writeFile(const std::filesystem::path& path, const std::string& content);

} // namespace testsupport
