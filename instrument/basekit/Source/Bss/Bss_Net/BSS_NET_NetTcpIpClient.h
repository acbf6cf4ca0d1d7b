/*
 * Declares a TCP client as two cooperating classes: a port that holds the socket, configuration
 * and byte counters, and a state machine that moves it through idle, setup and online. The port
 * owns both the worker task and the machine, while the machine keeps references back to the port,
 * the task and the subject it was given. State and close request are atomics, so they can be read
 * without taking the port's lock.
 */
#pragma once

#include "Bss/Bss_Bio/BSS_BIO_Reader.h"
#include "Bss/Bss_Bio/BSS_BIO_Writer.h"
#include "Bss/Bss_Net/BSS_NET_NetPortCfg.h"
#include "Bss/Bss_Os/BSS_OS_Handle.h"
#include "Bss/Bss_Tsk/BSS_TSK_CommandTask.h"
#include "Bss/Bss_Tsk/BSS_TSK_Mutex.h"
#include "Bss/Bss_Tsk/BSS_TSK_Subject.h"
#include "Bss/Bss_Tsk/BSS_TSK_SysComponent.h"
#include "Bss/Bss_Tsk/BSS_TSK_SysComponentContainer.h"

#include <atomic>
#include <cstdint>
#include <netinet/in.h>

namespace BSS::NET {

class NetTcpIpClientC;

// Connects, waits, receives and reconnects on the client's worker task.
class TcpIpClientStateMachineC : public BSS::TSK::SysComponentC
{
public:
    // SETTING_UP counts as not online, because isOnline() accepts ONLINE alone.
    enum TcpIpClientStateE : uint32_t { IDLE = 0, SETTING_UP = 1, ONLINE = 2 };

    TcpIpClientStateMachineC(NetTcpIpClientC& client, BSS::TSK::CommandTaskC& task,
                             BSS::TSK::SubjectC& onlineSubject);

    int start(BSS::TSK::StartModeT mode) override;
    void stop(BSS::TSK::StopModeT mode) override;
    void cleanup(BSS::TSK::StopModeT mode) override;

    // Takes no lock, so the answer may be outdated as soon as it returns; a caller still has to
    // handle a write that meets a closed connection.
    bool isOnline() const { return m_uiState.load() == ONLINE; }
    int getOnlineState() const;
    int connectTcpIp();
    int disconnectTcpIp();
    int write(const unsigned char* data, unsigned short length);
    void close();
    void goToState(int state, int);
    void execState(int, int);

private:
    void enterState(unsigned int state, unsigned int oldState);
    void leaveState(unsigned int newState);
    void execSettingUpState();
    void execOnlineState();
    void failedAttempt();
    void delayedReexecution();
    void notify(int param, int code);
    // The state and socket checks of each step, reported with the step's line.
    void checkState(unsigned int expected, int line) const;
    void checkSocket(bool expected, int line) const;

    // These three are references, so the client, task and subject must outlive the state machine.
    NetTcpIpClientC& m_roTcpIpClient;
    BSS::TSK::CommandTaskC& m_rTask;
    BSS::TSK::SubjectC& m_rOnlineSubject;
    int m_iLastResult;
    std::atomic<uint32_t> m_uiState;
    std::atomic<bool> m_bCloseRequested;
};

// A byte-stream port connected to one TCP server; sending runs on the caller's thread.
class NetTcpIpClientC : public BSS::BIO::WriterC,
                        public BSS::BIO::ReaderC,
                        public BSS::TSK::SysComponentContainerC
{
public:
    NetTcpIpClientC(BSS::TSK::TaskTypeT type, const char* taskName, BSS::TSK::SubjectC& onlineSubject);
    ~NetTcpIpClientC() override;

    // The length type limits one call to 65535 bytes, so longer data has to be split by the
    // caller.
    int write(const unsigned char* data, unsigned short length) override;
    void discardWr() override;
    void discardRd() override;
    bool isActive() override;
    bool waitForStop(int timeoutMs) override;

    bool isOnline() const { return m_oStateMachine.isOnline(); }
    int getOnlineState() const { return m_oStateMachine.getOnlineState(); }
    bool isSocketValid();
    int connectTcpIp();
    int disconnectTcpIp();
    int setPortConfig(const NetPortCfgT* cfg);
    void prepareConnection();
    BSS::OS::SharedFdHandle copySocketHandle();
    void setSocketHandle(const BSS::OS::SharedFdHandle& handle);
    uint32_t getActiveAutoConnect();

    // The sockaddr_in result limits the server address to IPv4.
    int getServerAddress(sockaddr_in* out);
    int setupConnection();
    int waitForConnection(unsigned int timeoutMs);
    void onConnectionEstablished();
    int recvData();
    int writeData(const unsigned char* data, unsigned short length);
    void shutdownConnection();

private:
    BSS::OS::SharedFdHandle m_Socket;
    BSS::TSK::MutexC m_oLock;
    uint32_t m_ulReceivedBytes;
    uint32_t m_ulSentBytes;
    NetTcpIpClientCfgT m_oSetCfg;
    NetTcpIpClientCfgT m_oActiveCfg;
    // Must stay declared before m_oStateMachine, which is handed a reference to it: members are
    // constructed in declaration order and destroyed in reverse.
    BSS::TSK::CommandTaskC m_oTask;
    uint32_t m_ulIdleTimeMs;
    TcpIpClientStateMachineC m_oStateMachine;
};

} // namespace BSS::NET
