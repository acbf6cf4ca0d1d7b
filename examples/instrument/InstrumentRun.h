#pragma once

#include <string>

namespace tgx {
namespace example {

struct RunOptions
{
    // 0: a few measurement cycles; else cycle after cycle for this many seconds.
    unsigned seconds = 0;
    // The run's folder; empty: example-instrument beside the program's bin folder.
    std::string home;
};

// Runs the instrument example and answers the program's exit code: 0 when every step worked, 1 when
// one failed, 130 after Ctrl-C (SIGINT) or SIGTERM.
int runInstrument(const RunOptions& options);

} // namespace example
} // namespace tgx
