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

} // namespace formatter
} // namespace tgx
