/*
 * Splits a TCP server into two parts that refer to each other. The server owns the configuration,
 * the worker task, the sockets and the counters, and contains a state machine that holds
 * references back to the server and its task. Waiting for a client and receiving from one meet in
 * a single routine, acceptOrReceive, with a flag choosing between them.
 */
#pragma once

#include "Bss/Bss_Bio/BSS_BIO_Reader.h"
#include "Bss/Bss_Bio/BSS_BIO_Writer.h"
#include "Bss/Bss_Net/BSS_NET_NetPortCfg.h"
#include "Bss/Bss_Tsk/BSS_TSK_CommandTask.h"
#include "Bss/Bss_Tsk/BSS_TSK_Mutex.h"
#include "Bss/Bss_Tsk/BSS_TSK_Subject.h"
#include "Bss/Bss_Tsk/BSS_TSK_SysComponent.h"
#include "Bss/Bss_Tsk/BSS_TSK_SysComponentContainer.h"

#include <atomic>
#include <chrono>
#include <cstdint>

namespace BSS::NET {

// Needed ahead of the state machine, which refers to the server, while the server contains the
// state machine by value and so needs its full definition first.
class NetTcpIpServerC;

// Sizes both the peer address array and the socket array, so the two cannot drift apart; the count
// beside them is 8 bits wide.
constexpr unsigned int MAX_SERVER_CONNECTIONS = 10;

// Runs listening, accepting and receiving on the server's worker task, one queued step at a time.
class TcpIpServerStateMachineC : public BSS::TSK::SysComponentC
{
public:
    enum TcpIpServerStateE : uint8_t { STOPPED = 0, WAIT_FOR_NET = 1, WAIT_FOR_CONNECTION = 2, ONLINE = 3 };

    TcpIpServerStateMachineC(NetTcpIpServerC& server, BSS::TSK::CommandTaskC& task,
                             BSS::TSK::SubjectC* onlineSubject);

    int start(BSS::TSK::StartModeT mode) override;
    void stop(BSS::TSK::StopModeT mode) override;
    void cleanup(BSS::TSK::StopModeT mode) override;

    int write(const unsigned char* data, unsigned short length);
    bool isOnline();
    int getOnlineState();
    unsigned int getState();

    void requestState(int state);
    void goToState(int state, int force);
    void execState(int a, int b);
    void onStop(int a, int b);
    void notify(int param, int code);

private:
    void queueExec();
    void enterState(unsigned int state);
    void leaveState(unsigned int newState);
    void execWaitForNet();
    void execWaitForConnection();
    void execOnline();

    NetTcpIpServerC& m_rServer;
    BSS::TSK::CommandTaskC& m_rTask;
    // A raw pointer in a class without a destructor of its own: whoever supplies the subject must
    // keep it alive as long as this object.
    BSS::TSK::SubjectC* m_poOnlineSubject;
    BSS::TSK::MutexC m_oLock;
    int m_iLastResult;
    std::atomic<uint8_t> m_uiState;
};

// Listens on one TCP port and serves up to ten clients: writes go to every client, data from the
// first (oldest) client goes to the read consumers.
class NetTcpIpServerC : public BSS::BIO::WriterC,
                        public BSS::BIO::ReaderC,
                        public BSS::TSK::SysComponentContainerC
{
public:
    NetTcpIpServerC(BSS::TSK::TaskTypeT type, const char* taskName, BSS::TSK::SubjectC& onlineSubject);
    ~NetTcpIpServerC() override;

    int write(const unsigned char* data, unsigned short length) override;
    void discardWr() override {}
    void discardRd() override {}
    bool isActive() override;
    bool waitForStop(int timeoutMs) override;

    bool isOnline();
    int getOnlineState();
    int startPort();
    int stopPort();
    int disconnectTcpIp();
    int setPortConfig(const NetPortCfgT* cfg);
    bool checkIpAdressRange(unsigned int address);
    void closeClientConnections(short index);
    // Takes the descriptor by reference so that it can change the caller's variable. An int&
    // cannot bind to the atomic m_socketServer, so the listening socket has to go through a plain
    // int copy.
    static int shutdownSocket(int& fd);
    int shutdownServerSocket();

    int setupSocket();
    int acceptOrReceive(bool receive, unsigned int timeoutMs);
    int waitForConnection(unsigned int timeoutMs) { return acceptOrReceive(false, timeoutMs); }
    int recvData(unsigned int timeoutMs) { return acceptOrReceive(true, timeoutMs); }
    int writeData(const unsigned char* data, unsigned short length);

    unsigned int getNumConnections();
    uint16_t getLocalPort();
    // The port the listening socket is bound to (0 without one); tests listen on port 0.
    uint16_t getBoundPort();
    uint32_t getMaxReceiveTimeoutMs();
    uint32_t& idleTimeMs() { return m_ulIdleTimeMs; }

private:
    void admit(int socket, unsigned int peerAddress);
    // The limit is a point in time, not a duration, so repeated partial sends can share one
    // budget.
    bool sendWhole(int socket, const unsigned char* data, unsigned int length,
                   std::chrono::steady_clock::time_point deadline);
    uint32_t getWriteTimeoutMs();

    bool m_bBindErrorReported;
    BSS::TSK::MutexC m_oStatLock;
    // Unsigned 32-bit counters wrap to 0 after 4294967295 bytes.
    uint32_t m_ulSentBytes;
    uint32_t m_ulReceivedBytes;
    uint32_t m_aulPeerAddress[MAX_SERVER_CONNECTIONS];
    NetPortCfgT m_oConfig;
    BSS::TSK::CommandTaskC m_oTask;
    // Members are built in the order declared: the task exists before the state machine takes its
    // reference, but the sockets and connection table below do not, so the state machine's
    // constructor must not touch them.
    TcpIpServerStateMachineC m_oStateMachine;
    std::atomic<int> m_socketServer;
    BSS::TSK::MutexC m_oConnectionLock;
    uint8_t m_uiNumConnections;
    int m_asocketConnection[MAX_SERVER_CONNECTIONS];
    uint32_t m_ulIdleTimeMs;
};

} // namespace BSS::NET
