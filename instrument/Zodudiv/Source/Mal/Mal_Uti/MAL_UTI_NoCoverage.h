#pragma once

// Marks a helper of plain arithmetic (a checksum loop, an index wrap, a byte copy, a ring buffer's
// per-byte read and write) that the fuzzers' coverage hooks would otherwise trace at every byte: its
// branches only compare sizes, its callers branch on its result, and the hooks cost more than the helper.
#if defined(__clang__)
#define MAL_NO_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define MAL_NO_COVERAGE
#endif
