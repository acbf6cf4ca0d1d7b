#pragma once

#include "Bss/Bss_Os/BSS_HAL_ProcessControlImpl.h"

#include <string>
#include <vector>

namespace BSS::HAL {

// Starts other programs, waits for them, finds them by name and ends them. Progress goes to standard
// output. Names are the programs' base names; wide names keep the low byte of every character.
class ProcessControlC
{
public:
    ProcessControlC();
    ~ProcessControlC();
    ProcessControlC(const ProcessControlC&) = delete;
    ProcessControlC& operator=(const ProcessControlC&) = delete;

    // RC_OK once the program runs (or, with waitForExit, has ended); RC_FAILED when no child process could
    // be created or the program could not be executed.
    int StartProcess(const std::wstring& path, const std::wstring& arguments, bool waitForExit);
    // RC_OK when the process has ended, RC_TIMEOUT when the time ran out first, RC_FAILED when waiting
    // failed; a negative time-out waits without limit.
    int WaitForExit(const std::wstring& name, int timeoutMs);
    // SIGTERM, and SIGKILL when it has not ended within the time-out. RC_OK when the process is gone
    // (also when it was gone already), RC_FAILED when it could not be ended.
    int KillProcess(const std::wstring& name, int timeoutMs);
    // Appends the base names of all running programs.
    int GetProcesses(std::vector<std::wstring>& names);
    bool IsProcessRunning(const std::string& name);

private:
    ProcessControlImplC* m_poImpl;
};

// The id of the first running process with that base name, or 0.
int GetProcessByName(const std::wstring& name);

} // namespace BSS::HAL
