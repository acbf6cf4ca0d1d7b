/*
 * Declares a TCP port that keeps its configuration by value and owns its client and server objects
 * through unique pointers. It is also a component container, so an owned object has to leave the
 * container before it is destroyed. Online changes are published through one subject that belongs
 * to the port and is handed out by reference.
 */
#pragma once

#include "Bss/Bss_Bio/BSS_BIO_InBetweenPortBase.h"
#include "Bss/Bss_Net/BSS_NET_NetPortCfg.h"
#include "Bss/Bss_Tsk/BSS_TSK_Mutex.h"
#include "Bss/Bss_Tsk/BSS_TSK_Subject.h"
#include "Bss/Bss_Tsk/BSS_TSK_SysComponentContainer.h"

#include <cstdint>
#include <memory>
#include <string>

namespace BSS::NET {

class NetTcpIpClientC;
class NetTcpIpServerC;

class ServerNameAndPortC
{
public:
    std::string m_sName;
    uint16_t m_unPort = 0;
};

// A byte-stream port over TCP: a client, a server or nothing, as its configuration's mode says.
class NetPortC : public BSS::BIO::InBetweenPortBaseC, public BSS::TSK::SysComponentContainerC
{
public:
    explicit NetPortC(unsigned int portNumber);
    // Has to be defined where the client and server classes are complete, since the unique_ptr
    // members delete them and this header just forward-declares both.
    ~NetPortC() override;

    virtual bool isOnline();
    virtual BSS::TSK::SubjectC& getOnlineSubject() { return m_oOnlineSubject; }
    virtual int OnStandby();
    virtual int OnResume();

    int setConfig(const NetPortCfgT& cfg);
    int setNetPortConfig(const NetPortCfgT& cfg);
    int updateNetPort(const NetPortCfgT& cfg);
    int connectNetPort();
    int disconnectNetPort();
    int getOnlineState();
    uint32_t getMode();
    bool isClientInstance();
    bool isServerInstance();
    bool getServerNameAndPort(ServerNameAndPortC& out);

private:
    // Modes 2 and 3 both count as server; 0 and 1 give false, 1 being the mode the TCP client
    // accepts.
    static bool isServerMode(uint32_t mode) { return mode == 2 || mode == 3; }
    void removeTcpObject();
    // Takes the objects out of this container and destroys them; called without the port lock.
    void retireTcpObjects(std::unique_ptr<NetTcpIpServerC> server, std::unique_ptr<NetTcpIpClientC> client);
    void checkHasRelevantNetConfigSetsChanged(const NetPortCfgT& cfg);
    void checkHaveIpRangesChanged(const NetPortCfgT& cfg);
    void checkHasNetConfigChanged(const NetPortCfgT& cfg);

    unsigned int m_uiPortNumber;
    bool m_bConfigured;
    bool m_bChanged;
    BSS::TSK::MutexC m_oLock;
    NetPortCfgT m_oConfig;
    std::unique_ptr<NetTcpIpServerC> m_poServer;
    std::unique_ptr<NetTcpIpClientC> m_poClient;
    BSS::TSK::SubjectC m_oOnlineSubject;
};

} // namespace BSS::NET
