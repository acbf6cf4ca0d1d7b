#pragma once

#include <cstdio>

// Opens one of rangeprobe's CSV files for writing. Their fixed names lie in a world-writable folder, so
// no link is followed and only a regular file of the running user with a single link is emptied and
// used; anything else is refused (nullptr), as a file that cannot be opened.
std::FILE* openCsvFile(const char* path);
