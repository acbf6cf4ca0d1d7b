#pragma once

#include <atomic>
#include <string>

namespace arvolt {

// What a heap knows about its run: the key under which the run is cancelled, and the flag set
// together with that key so that the interpreter's interrupt check needs no lock.
struct ScriptRunState
{
    std::string cancellationKey;
    std::atomic<bool> cancelled{false};
};

} // namespace arvolt
