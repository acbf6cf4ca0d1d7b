#pragma once

#include "Bss/Bss_Os/BSS_HAL_ProcessControlImpl.h"

#include <map>
#include <string>

namespace BSS::HAL {

// Process control through fork, execv, waitpid, kill and /proc.
class ProcessControlLinuxC : public ProcessControlImplC
{
public:
    int StartProcess(const std::wstring& path, const std::wstring& arguments, bool waitForExit) override;
    int WaitForExit(const std::wstring& name, int timeoutMs) override;
    int KillProcess(const std::wstring& name, int timeoutMs) override;
    int GetProcesses(std::vector<std::wstring>& names) override;
    bool IsProcessRunning(const std::string& name) override;

    static std::string CreateSimpleProcessString(std::wstring name);
    int WaitForExitOnChildPid(int pid, int timeoutMs);
    int WaitForExitOnProcessName(const std::wstring& name, int timeoutMs);

private:
    // Base name of each started program to the id of its child; used from one thread at a time.
    static std::map<std::string, int> m_startedProcesses;
};

} // namespace BSS::HAL
