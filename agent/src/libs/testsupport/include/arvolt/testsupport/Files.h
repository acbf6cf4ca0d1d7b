#pragma once

#include <string>

namespace arvolt {
namespace testsupport {

// The whole file as bytes; throws Poco::FileException when it cannot be opened.
std::string readFile(std::string const& path);

// Replaces the file with exactly these bytes, creating the folders above it.
void writeFile(std::string const& path, std::string const& bytes);

// Copies a file, creating the folders above the target.
void copyFile(std::string const& from, std::string const& to);

} // namespace testsupport
} // namespace arvolt
