/*
 * Passes life-cycle calls on to both the basekit base class and the embedded MAL container, the
 * base going first on the way up and the container on the way down. The modes reach only the base,
 * as the container's steps take none.
 */
#include "Mal/Mal_Tsk/MAL_TSK_SysComponentAdapter.h"

namespace MAL::TSK {

void SysComponentAdapterC::init(BSS::TSK::StartModeT mode)
{
    BSS::TSK::SysComponentC::init(mode);
    m_oContainer.init();
}

int SysComponentAdapterC::start(BSS::TSK::StartModeT mode)
{
    const int rc = BSS::TSK::SysComponentC::start(mode);
    // Runs whatever the base returned; the caller still gets that code.
    m_oContainer.start();
    return rc;
}

void SysComponentAdapterC::stop(BSS::TSK::StopModeT mode)
{
    m_oContainer.stop();
    BSS::TSK::SysComponentC::stop(mode);
}

bool SysComponentAdapterC::waitForStop(int timeoutMs)
{
    // The answer covers the container's children alone.
    return m_oContainer.waitForStop(timeoutMs);
}

void SysComponentAdapterC::kill(BSS::TSK::StopModeT mode)
{
    m_oContainer.kill();
    BSS::TSK::SysComponentC::kill(mode);
}

void SysComponentAdapterC::cleanup(BSS::TSK::StopModeT mode)
{
    m_oContainer.cleanup();
    BSS::TSK::SysComponentC::cleanup(mode);
}

} // namespace MAL::TSK
