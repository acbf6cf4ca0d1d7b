#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace arvolt {
namespace testsupport {

// The bytes of a zip archive holding exactly these entries (name -> bytes).
std::string archiveBytes(std::map<std::string, std::string> const& entries);

// Writes such an archive, creating the folders above it.
void writeArchive(std::string const& path, std::map<std::string, std::string> const& entries);

// An archive whose entry names are changed after packing, for names a zip writer refuses to write
// ("../x"); each placeholder must have the same length as its replacement.
std::string archiveWithRawNames(std::map<std::string, std::string> const& entries,
                                std::map<std::string, std::string> const& placeholderToName);

// A zip archive of stored (uncompressed) entries written byte by byte, in the given order, repeats
// allowed: for archives a zip writer would not make.
std::string storedArchive(std::vector<std::pair<std::string, std::string>> const& entries);

// A small archive whose ZIP64 end record (with its locator) claims `claimed` bytes of size: 197 bytes
// that a zip reader trusting the record would allocate `claimed` for.
std::string zip64ClaimingArchive(std::uint64_t claimed);

// These stored entries, then `bombName`: a deflated entry of `inflatedMiB` MiB of zeros (about 1 kB of
// archive per MiB) whose headers record `recordedSize` as its size, or its true size when 0.
std::string deflateBombArchive(std::vector<std::pair<std::string, std::string>> const& stored,
                               std::string const& bombName, unsigned inflatedMiB,
                               std::uint64_t recordedSize = 0);

} // namespace testsupport
} // namespace arvolt
