#pragma once

#include "datadirectory/DataDirectory.h"

#include <cstdint>
#include <utility>

namespace tgx::dirlist {

// The listing of every sequence, newest first, with its entries, as one JSON document on standard output.
void printSequences(DataDirectory& directory);
// One sequence object with its entries, without the final newline (the caller appends the comma).
void printSequence(DataDirectory const& directory, DataSequence& sequence);
// One entry object, without the final newline.
void printEntry(std::pair<unsigned long long, DataEntry> const& entry);
// The uuids of the sequences named by the arguments (argv[1] on, decimal), one per line; answers 1 when a
// sequence is unknown, else 0. Throws std::invalid_argument for an argument that is not a decimal number
// of at most 64 bits (the arguments before it are listed).
int printUuidsOfSequences(int argc, char const** argv, DataDirectory const& directory);

} // namespace tgx::dirlist
