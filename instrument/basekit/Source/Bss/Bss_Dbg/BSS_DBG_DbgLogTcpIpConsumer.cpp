#include "Bss/Bss_Dbg/BSS_DBG_DbgLogTcpIpConsumer.h"

#include "Bss/Bss_Dbg/BSS_DBG_DbgLogHold.h"
#include "Bss/Bss_Err/BSS_ERR_ResultCodes.h"
#include "Bss/Bss_Err/BSS_ERR_SourcePath.h"
#include "Bss/Bss_Err/BSS_ERR_Sys.h"
#include "Bss/Bss_Net/BSS_NET_NetPort.h"
#include "Bss/Bss_Tsk/BSS_TSK_ScopedLock.h"

#include <cstring>
#include <mutex>

namespace BSS::DBG {

namespace {

std::mutex s_oAddressMutex;
std::string s_sListenAddress("127.0.0.1");

// The consumer this thread is sending for; lines it logs meanwhile would come back here without end.
thread_local const DbgLogTcpIpConsumerC* t_poSendingFor = nullptr;

} // namespace

void DbgLogTcpIpConsumerC::setListenAddress(const std::string& address)
{
    std::lock_guard<std::mutex> guard(s_oAddressMutex);
    s_sListenAddress = address;
}

std::string DbgLogTcpIpConsumerC::getListenAddress()
{
    std::lock_guard<std::mutex> guard(s_oAddressMutex);
    return s_sListenAddress;
}

DbgLogTcpIpConsumerC::DbgLogTcpIpConsumerC(TimeStampT timeStamp)
    : m_poNetPort(new BSS::NET::NetPortC(c_uiPortNumber)), m_uiPortNumber(c_uiPortNumber)
{
    m_eTimeStamp = timeStamp;
    BSS::NET::NetPortCfgT cfg;
    cfg.m_behaviourMode = 0;
    cfg.m_eMode = 3;
    cfg.m_oServerCfg.m_unLocalPort = c_unLocalPort;
    const std::string address = getListenAddress();
    std::strncpy(cfg.m_oServerCfg.m_szServerName, address.c_str(), BSS::NET::c_uiNameSize - 1);
    cfg.m_oServerCfg.m_szServerName[BSS::NET::c_uiNameSize - 1] = '\0';
    const int rc = m_poNetPort->setConfig(cfg);
    if (rc != RC_OK) {
        SYS_Assert("rc == RC_OK", 0, 0, BSS_SOURCE_FILE, __LINE__);
    }
    addComponent(m_poNetPort.get());
}

DbgLogTcpIpConsumerC::~DbgLogTcpIpConsumerC()
{
    removeComponent(m_poNetPort.get());
    m_poNetPort.reset();
}

int DbgLogTcpIpConsumerC::start(BSS::TSK::StartModeT mode)
{
    const int started = SysComponentContainerC::start(mode);
    const int rc = m_poNetPort->connectNetPort();
    if (rc != RC_OK) {
        SYS_Assert("rc == RC_OK", 0, 0, BSS_SOURCE_FILE, __LINE__);
    }
    return started;
}

void DbgLogTcpIpConsumerC::write(const char* line, ErrorLevelsT)
{
    if (t_poSendingFor == this) {
        return;
    }
    t_poSendingFor = this;
    {
        // What the port and the sinks log while this line goes out is written once the port's locks are
        // released, and reaches every consumer but this one. The consumer's own lock is not taken: the
        // server sends each line whole under its state machine's lock, which logs while it is held, and the
        // log manager takes the consumer's lock while it holds a logger's.
        DbgLogHoldC hold;
        if (m_poNetPort->getOnlineState() == BSS::BIO::ONLINE) {
            const int rc = m_poNetPort->write(reinterpret_cast<const unsigned char*>(line),
                                              static_cast<unsigned short>(std::strlen(line)));
            if (rc != RC_OK) {
                SYS_Assert("rc == RC_OK", 0, 0, BSS_SOURCE_FILE, __LINE__);
            }
        }
    }
    t_poSendingFor = nullptr;
}

} // namespace BSS::DBG
