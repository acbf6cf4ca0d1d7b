#pragma once

#include <string>

namespace tgx {

class TavrinoLogger;

// Wiping the storage behind a data directory.
namespace formatter {

// Runs the SD card's partition-and-format script.
void formatSdCard(TavrinoLogger const& logger);
// Empties a directory by removing and recreating it.
void formatPath(TavrinoLogger const& logger, std::string const& path);
// Throws unless the path is a directory itself (no symbolic link) owned by root or by this user.
void requireOwnDirectory(std::string const& path, const char* source, int line);

} // namespace formatter
} // namespace tgx
