/*
 * Runs one configurable TCP port that is either a server, a client or nothing. setConfig decides
 * whether the present object can be updated in place or must be retired and replaced, and the
 * other calls go to whichever object exists. Mode, configuration and the two pointers are shared
 * state under m_oLock, while building, adding and destroying objects happen outside it. Settings
 * are compared before a running port is touched, so repeating the same configuration does not drop
 * a connection.
 */
#include "Bss/Bss_Net/BSS_NET_NetPort.h"

#include "Bss/Bss_Dbg/BSS_DBG_DbgLogFile.h"
#include "Bss/Bss_Err/BSS_ERR_ResultCodes.h"
#include "Bss/Bss_Net/BSS_NET_NetTcpIpClient.h"
#include "Bss/Bss_Net/BSS_NET_NetTcpIpServer.h"
#include "Bss/Bss_Net/BSS_NET_PortLock.h"
#include "Bss/Bss_Tsk/BSS_TSK_ScopedLock.h"

#include <cstdio>
#include <cstring>

namespace BSS::NET {

namespace {

BSS::DBG::DbgLogFileC s_oLog("netport");

constexpr BSS::TSK::TaskTypeT c_iTaskType = 54;

} // namespace

// A new port has neither server nor client; until setConfig creates one, connecting and
// disconnecting return RC_FAILED.
NetPortC::NetPortC(unsigned int portNumber)
    : m_uiPortNumber(portNumber), m_bConfigured(false), m_bChanged(false), m_oOnlineSubject(0)
{
}

NetPortC::~NetPortC()
{
    removeTcpObject();
}

void NetPortC::removeTcpObject()
{
    // Writer and reader point into the server or client, so they are cleared before that object is
    // destroyed.
    setWriter(nullptr);
    setReader(nullptr);
    m_oConfig.m_eMode = 0;
    retireTcpObjects(std::move(m_poServer), std::move(m_poClient));
}

// Takes ownership of both objects; either may be null. Each is removed from the container before
// it is deleted, so the container does not keep a pointer to a dead component.
void NetPortC::retireTcpObjects(std::unique_ptr<NetTcpIpServerC> server,
                                std::unique_ptr<NetTcpIpClientC> client)
{
    const int number = static_cast<int>(m_uiPortNumber);
    if (server) {
        s_oLog.logPrintf(BSS::DBG::LEVEL_FINE, "%4d %6d setConfig >> removeComponent server\n", 108, number);
        removeComponent(server.get());
        s_oLog.logPrintf(BSS::DBG::LEVEL_FINE, "%4d %6d setConfig >> delete server\n", 111, number);
        server.reset();
    }
    if (client) {
        s_oLog.logPrintf(BSS::DBG::LEVEL_FINE, "%4d %6d setConfig >> removeComponent client\n", 128, number);
        removeComponent(client.get());
        s_oLog.logPrintf(BSS::DBG::LEVEL_FINE, "%4d %6d setConfig >> delete client\n", 131, number);
        client.reset();
    }
}

int NetPortC::setConfig(const NetPortCfgT& cfg)
{
    // One order for the locks: this container's before the port's. The server or client is built,
    // added, removed and destroyed outside the port lock: those steps take its own container lock, under
    // which it logs, and the TCP log consumer asks this port's state (port lock) to send a line.
    BSS::TSK::ScopedLockC order(getContainerLock());
    const uint32_t next = cfg.m_eMode;
    const int number = static_cast<int>(m_uiPortNumber);
    std::unique_ptr<NetTcpIpServerC> oldServer;
    std::unique_ptr<NetTcpIpClientC> oldClient;
    {
        PortLockC guard(m_oLock);
        const uint32_t current = m_oConfig.m_eMode;
        // Moving between two server modes keeps the server object; the changed mode is then picked
        // up by checkHasRelevantNetConfigSetsChanged.
        if (isServerMode(current) && isServerMode(next) && m_poServer) {
            s_oLog.logPrintf(BSS::DBG::LEVEL_FINE, "%4d %6d setConfig >> update server\n", 181, number);
            // setNetPortConfig takes m_oLock again, and updateNetPort once more below it, so the
            // lock must let the same thread enter repeatedly.
            setNetPortConfig(cfg);
            return RC_OK;
        }
        if (current == 1 && next == 1 && m_poClient) {
            s_oLog.logPrintf(BSS::DBG::LEVEL_FINE, "%4d %6d setConfig >> update client\n", 188, number);
            setNetPortConfig(cfg);
            return RC_OK;
        }
        // The port is emptied in one locked step: other threads see it without an object and with
        // mode 0, while the old object lives on in the locals until it is retired.
        setWriter(nullptr);
        setReader(nullptr);
        m_oConfig.m_eMode = 0;
        oldServer = std::move(m_poServer);
        oldClient = std::move(m_poClient);
    }
    retireTcpObjects(std::move(oldServer), std::move(oldClient));
    // Holds "tC_NetPort" (10 characters), up to 10 digits and the terminator, 21 bytes in all.
    // Port 3 gives tC_NetPort3, and snprintf cuts off anything longer.
    char taskName[21];
    std::snprintf(taskName, sizeof(taskName), "tC_NetPort%d", number);
    if (isServerMode(next)) {
        std::unique_ptr<NetTcpIpServerC> server(new NetTcpIpServerC(c_iTaskType, taskName, m_oOnlineSubject));
        // Keeps the raw pointer, because server is empty after the move and addComponent still
        // needs the object.
        NetTcpIpServerC* added = server.get();
        {
            PortLockC guard(m_oLock);
            m_poServer = std::move(server);
            // Sends setNetPortConfig down its first-time path, which stores cfg without comparing
            // it with the old settings.
            m_bConfigured = false;
            setWriter(added);
            setReader(added);
            // Holds only until setNetPortConfig copies cfg, which brings its own mode.
            m_oConfig.m_eMode = 2;
            setNetPortConfig(cfg);
        }
        s_oLog.logPrintf(BSS::DBG::LEVEL_FINE, "%4d %6d setConfig >> addComponent server\n", 155, number);
        // Called after the port lock is released, but still under the container lock taken at the
        // top.
        addComponent(added);
    } else if (next == 1) {
        std::unique_ptr<NetTcpIpClientC> client(new NetTcpIpClientC(c_iTaskType, taskName, m_oOnlineSubject));
        NetTcpIpClientC* added = client.get();
        {
            PortLockC guard(m_oLock);
            m_poClient = std::move(client);
            m_bConfigured = false;
            setWriter(added);
            setReader(added);
            m_oConfig.m_eMode = 1;
            setNetPortConfig(cfg);
        }
        s_oLog.logPrintf(BSS::DBG::LEVEL_FINE, "%4d %6d setConfig >> addComponent client\n", 174, number);
        addComponent(added);
    }
    // For a mode that is neither server nor client, the old object is gone, the mode stays 0 and
    // cfg is not stored.
    return RC_OK;
}

// The first call after an object is created stores cfg and passes it on; later calls go to
// updateNetPort. The object gets the address of m_oConfig, not of the caller's cfg, which may be
// short-lived.
int NetPortC::setNetPortConfig(const NetPortCfgT& cfg)
{
    PortLockC guard(m_oLock);
    if (m_bConfigured) {
        return updateNetPort(cfg);
    }
    m_oConfig = cfg;
    int rc = RC_OK;
    if (m_poServer) {
        rc = m_poServer->setPortConfig(&m_oConfig);
    } else if (m_poClient) {
        rc = m_poClient->setPortConfig(&m_oConfig);
    }
    m_bConfigured = true;
    return rc == RC_OK ? RC_OK : RC_FAILED;
}

// When no compared field differs, the running connection is left alone and cfg is not stored.
// Otherwise the port is stopped or disconnected before the new settings are handed over, and any
// failure code is reported as RC_FAILED.
int NetPortC::updateNetPort(const NetPortCfgT& cfg)
{
    PortLockC guard(m_oLock);
    checkHasRelevantNetConfigSetsChanged(cfg);
    if (!m_bChanged) {
        return RC_OK;
    }
    m_oConfig = cfg;
    int rc = RC_OK;
    if (m_poServer) {
        m_poServer->stopPort();
        rc = m_poServer->setPortConfig(&m_oConfig);
    } else if (m_poClient) {
        m_poClient->disconnectTcpIp();
        rc = m_poClient->setPortConfig(&m_oConfig);
    }
    return rc == RC_OK ? RC_OK : RC_FAILED;
}

void NetPortC::checkHasRelevantNetConfigSetsChanged(const NetPortCfgT& cfg)
{
    // The two helpers only ever set the flag, so it has to be cleared before they run.
    m_bChanged = false;
    checkHaveIpRangesChanged(cfg);
    checkHasNetConfigChanged(cfg);
    if (cfg.m_eMode != m_oConfig.m_eMode) {
        m_bChanged = true;
    }
}

void NetPortC::checkHaveIpRangesChanged(const NetPortCfgT& cfg)
{
    if (!isServerMode(cfg.m_eMode)) {
        return;
    }
    for (int i = 0; i < NUM_IP_RANGES; ++i) {
        const NetIpRangeT& a = cfg.m_oServerCfg.m_aIPRange[i];
        const NetIpRangeT& b = m_oConfig.m_oServerCfg.m_aIPRange[i];
        if (a.m_ulIPFrom != b.m_ulIPFrom || a.m_ulIPTo != b.m_ulIPTo) {
            m_bChanged = true;
        }
    }
}

// Chooses the fields by the stored mode, not the new one; a change of mode itself is caught by the
// caller. A new setting that should restart the port needs a comparison here.
void NetPortC::checkHasNetConfigChanged(const NetPortCfgT& cfg)
{
    if (m_oConfig.m_eMode == 1) {
        const NetTcpIpClientCfgT& a = cfg.m_oClientCfg;
        const NetTcpIpClientCfgT& b = m_oConfig.m_oClientCfg;
        // strcmp is case-sensitive, so "Host" and "host" count as different servers and cause a
        // reconnect.
        if (std::strcmp(a.m_szServerName, b.m_szServerName) != 0 || a.m_unServerPort != b.m_unServerPort ||
            a.m_ulMaxReceiveTimeoutMs != b.m_ulMaxReceiveTimeoutMs ||
            a.m_ulSpareTimeMs != b.m_ulSpareTimeMs || a.m_eAutoConnect != b.m_eAutoConnect) {
            m_bChanged = true;
        }
    } else if (isServerMode(m_oConfig.m_eMode)) {
        const NetTcpIpServerCfgT& a = cfg.m_oServerCfg;
        const NetTcpIpServerCfgT& b = m_oConfig.m_oServerCfg;
        if (a.m_unLocalPort != b.m_unLocalPort || a.m_uiMaxClients != b.m_uiMaxClients ||
            a.m_ulMaxReceiveTimeoutMs != b.m_ulMaxReceiveTimeoutMs) {
            m_bChanged = true;
        }
    }
}

int NetPortC::connectNetPort()
{
    PortLockC guard(m_oLock);
    // setConfig retires both objects before it creates one, so at most one pointer is set and the
    // order of these tests does not matter.
    if (m_poServer) {
        return m_poServer->startPort();
    }
    if (m_poClient) {
        return m_poClient->connectTcpIp();
    }
    return RC_FAILED;
}

int NetPortC::disconnectNetPort()
{
    PortLockC guard(m_oLock);
    if (m_poServer) {
        return m_poServer->stopPort();
    }
    if (m_poClient) {
        return m_poClient->disconnectTcpIp();
    }
    return RC_FAILED;
}

bool NetPortC::isOnline()
{
    PortLockC guard(m_oLock);
    if (m_poServer) {
        return m_poServer->isOnline();
    }
    // A port without an object counts as offline.
    return m_poClient ? m_poClient->isOnline() : false;
}

int NetPortC::getOnlineState()
{
    PortLockC guard(m_oLock);
    if (m_poServer) {
        return m_poServer->getOnlineState();
    }
    return m_poClient ? m_poClient->getOnlineState() : 0;
}

uint32_t NetPortC::getMode()
{
    PortLockC guard(m_oLock);
    return m_oConfig.m_eMode;
}

bool NetPortC::isClientInstance()
{
    PortLockC guard(m_oLock);
    return m_oConfig.m_eMode == 1 && m_poClient != nullptr;
}

bool NetPortC::isServerInstance()
{
    PortLockC guard(m_oLock);
    return isServerMode(m_oConfig.m_eMode) && m_poServer != nullptr;
}

// Name and port are read under one lock, so they belong to the same configuration. On false, out
// is left untouched.
bool NetPortC::getServerNameAndPort(ServerNameAndPortC& out)
{
    PortLockC guard(m_oLock);
    if (!(m_oConfig.m_eMode == 1 && m_poClient)) {
        return false;
    }
    out.m_sName = m_oConfig.m_oClientCfg.m_szServerName;
    out.m_unPort = m_oConfig.m_oClientCfg.m_unServerPort;
    return true;
}

// Only a client with behaviour mode 0 is reconnected. The result is RC_OK even if the connection
// attempt fails, so a resume is not held up by an unreachable server.
int NetPortC::OnResume()
{
    s_oLog.logPrintf(0u, "OnResume()\n");
    if (getMode() == 1 && m_oConfig.m_behaviourMode == 0) {
        s_oLog.logPrintf(0u, "OnResume-connectNetPort\n");
        connectNetPort();
    }
    return RC_OK;
}

// Disconnects only a client that is online; a server port is left as it is.
int NetPortC::OnStandby()
{
    s_oLog.logPrintf(0u, "OnstandBy()\n");
    if (getMode() == 1 && isOnline()) {
        s_oLog.logPrintf(0u, "OnStandBy-disconnectNetPort\n");
        disconnectNetPort();
    }
    return RC_OK;
}

} // namespace BSS::NET
