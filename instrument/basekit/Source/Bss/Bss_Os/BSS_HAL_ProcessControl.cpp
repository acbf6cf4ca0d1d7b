/*
 * Forwards each call unchanged to the Linux implementation, which is chosen in the constructor
 * alone.
 */
#include "Bss/Bss_Os/BSS_HAL_ProcessControl.h"

#include "Bss/Bss_Os/BSS_HAL_ProcessControlLinux.h"

namespace BSS::HAL {

ProcessControlC::ProcessControlC() : m_poImpl(new ProcessControlLinuxC()) {}

ProcessControlC::~ProcessControlC()
{
    // Deleting through the base pointer works because ProcessControlImplC has a virtual
    // destructor; copying is disabled, so no second object deletes the same implementation.
    delete m_poImpl;
}

int ProcessControlC::StartProcess(const std::wstring& path, const std::wstring& arguments, bool waitForExit)
{
    return m_poImpl->StartProcess(path, arguments, waitForExit);
}

int ProcessControlC::WaitForExit(const std::wstring& name, int timeoutMs)
{
    return m_poImpl->WaitForExit(name, timeoutMs);
}

int ProcessControlC::KillProcess(const std::wstring& name, int timeoutMs)
{
    return m_poImpl->KillProcess(name, timeoutMs);
}

int ProcessControlC::GetProcesses(std::vector<std::wstring>& names)
{
    return m_poImpl->GetProcesses(names);
}

bool ProcessControlC::IsProcessRunning(const std::string& name)
{
    return m_poImpl->IsProcessRunning(name);
}

} // namespace BSS::HAL
