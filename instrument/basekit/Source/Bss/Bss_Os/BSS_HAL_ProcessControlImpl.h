#pragma once

#include <string>
#include <vector>

namespace BSS::HAL {

// What a platform offers to start, find, wait for and end other programs.
class ProcessControlImplC
{
public:
    virtual ~ProcessControlImplC() = default;
    virtual int StartProcess(const std::wstring& path, const std::wstring& arguments, bool waitForExit) = 0;
    virtual int WaitForExit(const std::wstring& name, int timeoutMs) = 0;
    virtual int KillProcess(const std::wstring& name, int timeoutMs) = 0;
    virtual int GetProcesses(std::vector<std::wstring>& names) = 0;
    virtual bool IsProcessRunning(const std::string& name) = 0;
};

} // namespace BSS::HAL
