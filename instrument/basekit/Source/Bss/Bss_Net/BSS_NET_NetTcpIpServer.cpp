/*
 * Runs a TCP listener that serves several clients from one worker task, sends written data to each
 * of them and passes on what the first one sends. The state machine goes from STOPPED through
 * WAIT_FOR_NET (create the listener) and WAIT_FOR_CONNECTION to ONLINE, and each working state
 * performs one bounded step and then queues the next. Writers run on their own threads and meet
 * the worker at three locks, taken in the order m_oLock, m_oConnectionLock, m_oStatLock. The
 * listener descriptor is an atomic, so whoever swaps it out is the one who closes it.
 */
#include "Bss/Bss_Net/BSS_NET_NetTcpIpServer.h"

#include "Bss/Bss_Dbg/BSS_DBG_DbgLogFile.h"
#include "Bss/Bss_Dbg/BSS_DBG_DbgLogHold.h"
#include "Bss/Bss_Err/BSS_ERR_ResultCodes.h"
#include "Bss/Bss_Err/BSS_ERR_Sys.h"
#include "Bss/Bss_Net/BSS_NET_NetUtil.h"
#include "Bss/Bss_Net/BSS_NET_PortLock.h"
#include "Bss/Bss_Net/BSS_NET_SocketWait.h"
#include "Bss/Bss_Tsk/BSS_TSK_Task.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace BSS::NET {

namespace {

BSS::DBG::DbgLogFileC s_oLog("tcp-ip-server");
// Assertions name the source without its suffix, as the sinks expect.
const char* const c_szSource = "Source/Bss/Bss_Net/BSS_NET_NetTcpIpServer";
const char* const s_szErrnoLabel = "errno";

// Both texts are sent with sizeof, so the client also receives the terminating zero byte.
const char c_szReplaced[] = "connection closed: too many clients";
const char c_szRefused[] = "connection refused: too many clients or address not in range";
constexpr int c_iRetryDelayMs = 500;
// Longest single wait for socket events, before scaledMs. The worker returns to its queue after
// each slice, which is what lets a queued stop or state request run while no client is talking.
constexpr unsigned int c_uiWaitSliceMs = 1000;

using ClockT = std::chrono::steady_clock;

} // namespace

// ---------------------------------------------------------------------------------------------------

TcpIpServerStateMachineC::TcpIpServerStateMachineC(NetTcpIpServerC& server, BSS::TSK::CommandTaskC& task,
                                                   BSS::TSK::SubjectC* onlineSubject)
    : m_rServer(server), m_rTask(task), m_poOnlineSubject(onlineSubject), m_iLastResult(0), m_uiState(STOPPED)
{
}

int TcpIpServerStateMachineC::start(BSS::TSK::StartModeT mode)
{
    s_oLog.logPrintf(BSS::DBG::LEVEL_INFO, "start\n");
    return SysComponentC::start(mode);
}

// The socket work is queued instead of done here, so it runs on the worker between two steps and
// not in the middle of one.
void TcpIpServerStateMachineC::stop(BSS::TSK::StopModeT mode)
{
    s_oLog.logPrintf(BSS::DBG::LEVEL_INFO, "stop\n");
    SysComponentC::stop(mode);
    m_rTask.requestExecution([this]() { onStop(0, 0); });
}

void TcpIpServerStateMachineC::cleanup(BSS::TSK::StopModeT mode)
{
    s_oLog.logPrintf(BSS::DBG::LEVEL_INFO, "cleanup\n");
    SysComponentC::cleanup(mode);
    // Called directly and not through the queue, so this transition runs on the caller's thread.
    // It is why the exec methods check the state again after their waits.
    goToState(STOPPED, 0);
}

void TcpIpServerStateMachineC::onStop(int, int)
{
    s_oLog.logPrintf(BSS::DBG::LEVEL_INFO, "onStop\n");
    goToState(STOPPED, 0);
    // goToState closes nothing when the state is already STOPPED or was WAIT_FOR_NET, so the
    // listener is closed here as well. Doing it twice does no harm, because the second call finds
    // -1.
    m_rServer.shutdownServerSocket();
}

int TcpIpServerStateMachineC::write(const unsigned char* data, unsigned short length)
{
    // Lines logged under this lock are written after it: a logger that sends to the TCP consumer holds
    // its own lock while it asks for this one.
    BSS::DBG::DbgLogHoldC hold;
    // Declared after the hold, so it is released first and the held lines are written without the
    // lock. It stays taken for the whole send, so a state change waits until the write is done and
    // cannot close the clients halfway through. Data written while not ONLINE is dropped and still
    // answered with RC_OK.
    PortLockC guard(m_oLock);
    if (m_uiState.load() != ONLINE) {
        return RC_OK;
    }
    return m_rServer.writeData(data, length);
}

bool TcpIpServerStateMachineC::isOnline()
{
    PortLockC guard(m_oLock);
    return m_uiState.load() == ONLINE;
}

int TcpIpServerStateMachineC::getOnlineState()
{
    return isOnline() ? BSS::BIO::ONLINE : BSS::BIO::OFFLINE;
}

unsigned int TcpIpServerStateMachineC::getState()
{
    return m_uiState.load();
}

// Puts the transition on the worker's queue and returns at once; the state has not necessarily
// changed when the caller continues.
void TcpIpServerStateMachineC::requestState(int state)
{
    m_rTask.requestExecution([this, state]() { goToState(state, 0); });
}

void TcpIpServerStateMachineC::queueExec()
{
    m_rTask.requestExecution([this]() { execState(0, 0); });
}

// Performs a transition under m_oLock in a fixed order: leave, store, enter. leaveState reads the
// old state from m_uiState, so it has to run before the store, and enterState queues a step that
// must find the new state. Observers are notified with the lock held. A request for the current
// state does nothing unless force is non-zero.
void TcpIpServerStateMachineC::goToState(int state, int force)
{
    BSS::DBG::DbgLogHoldC hold; // see write()
    PortLockC guard(m_oLock);
    const unsigned int current = m_uiState.load();
    s_oLog.logPrintf(BSS::DBG::LEVEL_INFO, "goToState: %d -> %d\n", static_cast<int>(current), state);
    if (force == 0 && static_cast<unsigned int>(state) == current) {
        return;
    }
    leaveState(static_cast<unsigned int>(state));
    s_oLog.logPrintf(BSS::DBG::LEVEL_INFO, "state-change: %d -> %d\n", static_cast<int>(current), state);
    m_uiState.store(static_cast<uint8_t>(state));
    enterState(static_cast<unsigned int>(state));
}

// Queues the first step of the new state; later steps are queued by the exec methods. STOPPED
// queues nothing, and that is how the chain of steps ends.
void TcpIpServerStateMachineC::enterState(unsigned int state)
{
    switch (state) {
    case WAIT_FOR_NET:
    case WAIT_FOR_CONNECTION:
        queueExec();
        break;
    case ONLINE:
        notify(1, BSS::BIO::ONLINE);
        queueExec();
        break;
    default:
        break;
    }
}

void TcpIpServerStateMachineC::leaveState(unsigned int newState)
{
    switch (m_uiState.load()) {
    case WAIT_FOR_CONNECTION:
        // Going ONLINE keeps the listener open, so more clients can be accepted while the first is
        // served.
        if (newState != ONLINE) {
            m_rServer.shutdownServerSocket();
        }
        break;
    case ONLINE:
        // Observers hear OFFLINE before the clients are closed, and at that moment m_uiState still
        // reads ONLINE.
        notify(0, BSS::BIO::OFFLINE);
        m_rServer.closeClientConnections(-1);
        // WAIT_FOR_CONNECTION does not create a listener itself, so the existing one has to
        // survive this transition. Other targets either need none or build a new one in
        // WAIT_FOR_NET.
        if (newState != WAIT_FOR_CONNECTION) {
            m_rServer.shutdownServerSocket();
        }
        break;
    default:
        break;
    }
}

// Both parameters are ignored. The step is chosen from the state at the time it runs, so a step
// queued before a transition carries out the work of the new state.
void TcpIpServerStateMachineC::execState(int, int)
{
    const unsigned int state = m_uiState.load();
    s_oLog.logPrintf(BSS::DBG::LEVEL_FINEST, "execState: %d, port %d\n", static_cast<int>(state),
                     static_cast<int>(m_rServer.getLocalPort()));
    switch (state) {
    case WAIT_FOR_NET:
        execWaitForNet();
        break;
    case WAIT_FOR_CONNECTION:
        execWaitForConnection();
        break;
    case ONLINE:
        execOnline();
        break;
    default:
        break;
    }
}

void TcpIpServerStateMachineC::execWaitForNet()
{
    if (m_rServer.setupSocket() == RC_OK) {
        goToState(WAIT_FOR_CONNECTION, 0);
        return;
    }
    s_oLog.logPrintf(BSS::DBG::LEVEL_FINE,
                     "TimeServiceRequestC not implemented on Linux: will sleep SYNCHRONOUSLY for %d "
                     "milliseconds instead before requesting execution again\n",
                     c_iRetryDelayMs);
    // The sleep blocks the worker, so other queued requests wait until it is over. Without it, a
    // port that is still in use would be retried in a tight loop.
    BSS::TSK::TaskC::delay(scaledMs(c_iRetryDelayMs));
    m_rTask.requestExecution([this]() { execState(1, c_iRetryDelayMs); });
}

void TcpIpServerStateMachineC::execWaitForConnection()
{
    s_oLog.logPrintf(BSS::DBG::LEVEL_FINE, "execWaitForConnectionState\n");
    // RC_OK means a client was admitted. A quiet slice or a client that was turned away just leads
    // to another wait, a vanished listener stops the port, and other errors rebuild the listener
    // after a pause.
    const int rc = m_rServer.waitForConnection(c_uiWaitSliceMs);
    // If the state changed during the wait, enterState has already queued whatever the new state
    // needs, so queueing here would start a second chain of steps.
    if (m_uiState.load() != WAIT_FOR_CONNECTION) {
        return;
    }
    if (rc == RC_OK) {
        goToState(ONLINE, 0);
    } else if (rc == RC_NO_DATA || rc == RC_TIMEOUT) {
        queueExec();
    } else if (rc == RC_DISCONNECTED) {
        s_oLog.logPrintf(BSS::DBG::LEVEL_INFO, "Stopping\n");
        goToState(STOPPED, 0);
    } else {
        BSS::TSK::TaskC::delay(scaledMs(c_iRetryDelayMs));
        goToState(WAIT_FOR_NET, 0);
    }
}

void TcpIpServerStateMachineC::execOnline()
{
    // The result decides how much is torn down: RC_NO_DATA means no client is left and keeps the
    // listener, RC_DISCONNECTED means the listener is gone and stops the port, and other errors
    // rebuild everything through WAIT_FOR_NET.
    const int rc = m_rServer.recvData(c_uiWaitSliceMs);
    m_iLastResult = rc;
    if (m_uiState.load() != ONLINE) {
        return;
    }
    if (rc == RC_OK) {
        queueExec();
    } else if (rc == RC_TIMEOUT) {
        const uint32_t limit = m_rServer.getMaxReceiveTimeoutMs();
        uint32_t& idle = m_rServer.idleTimeMs();
        // A limit of 0 switches the idle check off. Otherwise each silent slice adds 1000 and the
        // comparison comes before the addition: with a limit of 3000, three timeouts raise idle to
        // 1000, 2000 and 3000, and the fourth drops the clients.
        if (limit == 0) {
            queueExec();
        } else if (idle < limit) {
            idle += c_uiWaitSliceMs;
            queueExec();
        } else {
            idle = 0;
            // Sent before the transition, so observers learn the reason first and then get the
            // OFFLINE that leaveState reports.
            notify(0, BSS::BIO::RECEIVE_TIMEOUT);
            goToState(WAIT_FOR_CONNECTION, 0);
        }
    } else if (rc == RC_NO_DATA) {
        goToState(WAIT_FOR_CONNECTION, 0);
    } else if (rc == RC_DISCONNECTED) {
        s_oLog.logPrintf(BSS::DBG::LEVEL_INFO, "Stopping\n");
        goToState(STOPPED, 0);
    } else {
        BSS::TSK::TaskC::delay(scaledMs(c_iRetryDelayMs));
        goToState(WAIT_FOR_NET, 0);
    }
}

void TcpIpServerStateMachineC::notify(int param, int code)
{
    // The subject is optional; with a null pointer notifications are skipped.
    if (m_poOnlineSubject != nullptr) {
        m_poOnlineSubject->notify(param, code, boost::shared_ptr<BSS::TSK::MsgObjectI>());
    }
}

// ---------------------------------------------------------------------------------------------------

NetTcpIpServerC::NetTcpIpServerC(BSS::TSK::TaskTypeT type, const char* taskName,
                                 BSS::TSK::SubjectC& onlineSubject)
    : m_bBindErrorReported(false), m_ulSentBytes(0), m_ulReceivedBytes(0), m_aulPeerAddress{},
      m_oTask(type, taskName, 96, 550, true), m_oStateMachine(*this, m_oTask, &onlineSubject),
      m_socketServer(-1), m_uiNumConnections(0), m_ulIdleTimeMs(0)
{
    // Free slots hold -1 because 0 is a valid descriptor, and admit() asserts that the slot it
    // fills is free.
    for (int& fd : m_asocketConnection) {
        fd = -1;
    }
    m_oTask.setExecuteQueueBeforeStop(true);
    addComponent(&m_oTask);
    addComponent(&m_oStateMachine);
}

NetTcpIpServerC::~NetTcpIpServerC()
{
    // The components are removed in the reverse order of adding, and the sockets are closed after
    // that.
    removeComponent(&m_oStateMachine);
    removeComponent(&m_oTask);
    closeClientConnections(-1);
    shutdownServerSocket();
}

int NetTcpIpServerC::write(const unsigned char* data, unsigned short length)
{
    return m_oStateMachine.write(data, length);
}

bool NetTcpIpServerC::isActive()
{
    return m_oTask.isRunning();
}

bool NetTcpIpServerC::waitForStop(int timeoutMs)
{
    return waitWhileActive([this] { return isActive(); }, timeoutMs);
}

bool NetTcpIpServerC::isOnline()
{
    return m_oStateMachine.isOnline();
}

int NetTcpIpServerC::getOnlineState()
{
    return m_oStateMachine.getOnlineState();
}

int NetTcpIpServerC::startPort()
{
    s_oLog.logPrintf(BSS::DBG::LEVEL_INFO, "startStateMachine\n");
    m_oStateMachine.requestState(TcpIpServerStateMachineC::WAIT_FOR_NET);
    return RC_OK;
}

int NetTcpIpServerC::stopPort()
{
    s_oLog.logPrintf(BSS::DBG::LEVEL_INFO, "stopStateMachine\n");
    m_oStateMachine.requestState(TcpIpServerStateMachineC::STOPPED);
    return RC_OK;
}

// Forces a fresh start: leaving ONLINE or WAIT_FOR_CONNECTION closes the sockets, and WAIT_FOR_NET
// then opens a listener with the current configuration. It is the same request as in startPort(),
// so it also opens a stopped port.
int NetTcpIpServerC::disconnectTcpIp()
{
    m_oStateMachine.requestState(TcpIpServerStateMachineC::WAIT_FOR_NET);
    return RC_OK;
}

// A null pointer or a mode other than 2 or 3 leaves the configuration untouched and still returns
// RC_OK. A new port or server name takes effect at the next setupSocket(), whereas client limit,
// address ranges and timeouts are read at each use and apply at once.
int NetTcpIpServerC::setPortConfig(const NetPortCfgT* cfg)
{
    PortLockC guard(m_oStatLock);
    if (cfg != nullptr && (cfg->m_eMode == 2 || cfg->m_eMode == 3)) {
        m_oConfig = *cfg;
        s_oLog.logPrintf(BSS::DBG::LEVEL_INFO, "setPortConfig: port %d\n",
                         static_cast<int>(m_oConfig.m_oServerCfg.m_unLocalPort));
    }
    return RC_OK;
}

bool NetTcpIpServerC::checkIpAdressRange(unsigned int address)
{
    PortLockC guard(m_oStatLock);
    const unsigned int host = ntohl(address);
    bool anyConfigured = false;
    for (const NetIpRangeT& range : m_oConfig.m_oServerCfg.m_aIPRange) {
        const unsigned int from = ntohl(range.m_ulIPFrom);
        const unsigned int to = ntohl(range.m_ulIPTo);
        if ((from == 0 && to == 0) || (from == 0x01010101u && to == 0xFEFEFEFEu)) {
            continue;
        }
        anyConfigured = true;
        if (host >= from && host <= to) {
            return true;
        }
    }
    return !anyConfigured;
}

// Closes one client, or all of them for -1, and moves the later ones down so that the used slots
// stay contiguous. Closing index 1 of sockets a, b, c leaves a, c, -1 and a count of 2. Indices
// above the closed one shift, so callers must not reuse them. Callers such as writeData() already
// hold m_oConnectionLock, which therefore has to be re-entrant.
void NetTcpIpServerC::closeClientConnections(short index)
{
    s_oLog.logPrintf(BSS::DBG::LEVEL_INFO, "%4d closeClientConnections\n", 959);
    PortLockC connectionGuard(m_oConnectionLock);
    unsigned int i = 0;
    while (i < m_uiNumConnections) {
        if (index != -1 && static_cast<unsigned int>(index) != i) {
            ++i;
            continue;
        }
        {
            PortLockC statGuard(m_oStatLock);
            // Addresses are moved in step with the sockets, since both arrays share one index. The
            // count is at least 1 inside the loop, so the subtraction below cannot wrap.
            for (unsigned int j = i; j + 1 < m_uiNumConnections; ++j) {
                m_aulPeerAddress[j] = m_aulPeerAddress[j + 1];
            }
            m_aulPeerAddress[m_uiNumConnections - 1] = 0;
        }
        shutdownSocket(m_asocketConnection[i]);
        for (unsigned int j = i; j + 1 < m_uiNumConnections; ++j) {
            m_asocketConnection[j] = m_asocketConnection[j + 1];
        }
        --m_uiNumConnections;
        m_asocketConnection[m_uiNumConnections] = -1;
        if (index != -1) {
            return;
        }
    }
}

// Sets the caller's variable to -1, so a repeated call returns -1 and does not close a descriptor
// number that the system may have reused.
int NetTcpIpServerC::shutdownSocket(int& fd)
{
    if (fd == -1) {
        return -1;
    }
    ::shutdown(fd, SHUT_RDWR);
    const int rc = ::close(fd);
    fd = -1;
    return rc;
}

int NetTcpIpServerC::shutdownServerSocket()
{
    // The exchange hands the descriptor to exactly one caller, even if the worker and another
    // thread shut down at the same moment.
    int fd = m_socketServer.exchange(-1);
    return shutdownSocket(fd);
}

// Creates the listener and leaves it in m_socketServer, or returns RC_FAILED with nothing left
// open by this attempt. The configuration is copied first, so m_oStatLock is not held during a
// name lookup that may take long.
int NetTcpIpServerC::setupSocket()
{
    NetTcpIpServerCfgT cfg;
    {
        PortLockC guard(m_oStatLock);
        cfg.Assign(m_oConfig.m_oServerCfg);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(cfg.m_unLocalPort);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (cfg.m_szServerName[0] != '\0') {
        const unsigned int numeric = BSS::NET::inet_addr(cfg.m_szServerName);
        // 0xFFFFFFFF means the name is not a numeric address, so it is looked up as a host name.
        // An empty name skips this block and listens on all interfaces.
        if (numeric != 0xFFFFFFFFu) {
            address.sin_addr.s_addr = numeric;
        } else {
            int error = 0;
            if (!lookUpHost(cfg.m_szServerName, address.sin_addr, error)) {
                return RC_FAILED;
            }
            char text[16];
            BSS::NET::inet_ntoa_b(address.sin_addr.s_addr, text);
            s_oLog.logPrintf(BSS::DBG::LEVEL_INFO, "DomainName resolved: %s\n", cfg.m_szServerName);
            s_oLog.logPrintf(BSS::DBG::LEVEL_INFO, "DomainAddress: %s\n", text);
        }
    }
    if (m_socketServer.load() != -1) {
        // A second listener would leak the first descriptor; the one in place stays in use.
        SYS_Assert("IOP::IOP_INVALID_SOCKET == m_socketServer", 0, 0, c_szSource, 837);
        return RC_FAILED;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd == -1) {
        s_oLog.logPrintf(BSS::DBG::LEVEL_ERROR, "%4d error creating a socket, port %u\n", 841,
                         static_cast<unsigned int>(cfg.m_unLocalPort));
        return RC_FAILED;
    }
    // Published before it is configured, so the failure paths below can all close it through
    // shutdownServerSocket().
    m_socketServer.store(fd);
    const unsigned int port = cfg.m_unLocalPort;
    int on = 1;
    // Non-blocking, because a client can disappear between poll and accept, and a blocking accept
    // would then hold the worker until another one arrives.
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
        s_oLog.logPrintf(BSS::DBG::LEVEL_ERROR, "%4d ioctl failed on socket %d (err %s)\n", 854, fd,
                         errText(errno).text);
        shutdownServerSocket();
        return RC_FAILED;
    }
    if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)) != 0) {
        s_oLog.logPrintf(BSS::DBG::LEVEL_ERROR,
                         "%4d setsockopt TCP_NODELAY failed on socket %d, on port %u (err %s)\n", 865, fd,
                         port, errText(errno).text);
        shutdownServerSocket();
        return RC_FAILED;
    }
    // Has to be set before bind. It allows a restart on the same port while old connections are
    // still in TIME_WAIT; a failure is only logged, since bind may succeed anyway.
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0) {
        s_oLog.logPrintf(BSS::DBG::LEVEL_INFO,
                         "%4d setsockopt SO_REUSEADDR failed on socket %d, on port %u (err %s)\n", 879, fd,
                         port, errText(errno).text);
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        // The bind is retried about every 500 ms while the port is taken; the flag keeps those
        // retries from logging the same error each time.
        if (!m_bBindErrorReported) {
            s_oLog.logPrintf(BSS::DBG::LEVEL_ERROR, "%4d error on bind on socket %d, port %u (err %s)\n", 894,
                             fd, port, errText(errno).text);
            m_bBindErrorReported = true;
        }
        shutdownServerSocket();
        return RC_FAILED;
    }
    if (::listen(fd, 10) != 0) {
        s_oLog.logPrintf(BSS::DBG::LEVEL_ERROR, "%4d error on listen on socket %d, port %u (err %s)\n", 906,
                         fd, port, errText(errno).text);
        shutdownServerSocket();
        return RC_FAILED;
    }
    return RC_OK;
}

// Takes over the accepted socket: it is either stored in the next free slot or closed here, so the
// caller must not touch it afterwards.
void NetTcpIpServerC::admit(int socket, unsigned int peerAddress)
{
    uint8_t maxClients;
    uint32_t prio;
    {
        PortLockC guard(m_oStatLock);
        maxClients = m_oConfig.m_oServerCfg.m_uiMaxClients;
        prio = m_oConfig.m_oServerCfg.m_eConnectionPrio;
    }
    const bool inRange = checkIpAdressRange(peerAddress);
    bool admitted = false;
    {
        PortLockC connectionGuard(m_oConnectionLock);
        const unsigned int before = m_uiNumConnections;
        s_oLog.logPrintf(BSS::DBG::LEVEL_INFO, "acceptOrReceive: new connection accepted %d !\n",
                         static_cast<int>(before));
        // With a limit of one client and priority 1, a newcomer replaces the current client. The
        // range check is part of the condition, so an address that would be refused anyway cannot
        // push out the existing client.
        if (m_uiNumConnections == 1 && maxClients == 1 && prio == 1 && inRange) {
            ::send(m_asocketConnection[0], c_szReplaced, sizeof(c_szReplaced), MSG_NOSIGNAL);
            closeClientConnections(0);
        }
        // The lower of the configured limit and the array size applies. A limit of 0 refuses
        // everyone.
        if (m_uiNumConnections < maxClients && m_uiNumConnections < MAX_SERVER_CONNECTIONS && inRange) {
            {
                PortLockC statGuard(m_oStatLock);
                // The byte counters restart with the first client after an empty list, which
                // includes a newcomer that has just replaced the only one.
                if (m_uiNumConnections == 0) {
                    m_ulSentBytes = 0;
                    m_ulReceivedBytes = 0;
                }
                m_aulPeerAddress[m_uiNumConnections] = peerAddress;
            }
            if (m_asocketConnection[m_uiNumConnections] != -1) {
                SYS_Assert("IOP::IOP_INVALID_SOCKET == m_asocketConnection[m_uiNumConnections]", 0, 0,
                           c_szSource, 1155);
            }
            m_asocketConnection[m_uiNumConnections] = socket;
            ++m_uiNumConnections;
            admitted = true;
        } else {
            ::send(socket, c_szRefused, sizeof(c_szRefused), MSG_NOSIGNAL);
            int doomed = socket;
            shutdownSocket(doomed);
            s_oLog.logPrintf(
                BSS::DBG::LEVEL_INFO, "acceptOrReceive: new connection denied %d! nCnt %d, maxCnt %d\n",
                static_cast<int>(before), static_cast<int>(m_uiNumConnections), static_cast<int>(maxClients));
        }
    }
    // Notified after m_oConnectionLock is released, so observers do not run while writers wait for
    // it.
    if (admitted) {
        s_oLog.logPrintf(BSS::DBG::LEVEL_INFO,
                         "poOnlineSubject->notify(0, BSS::BIO::NEW_CLIENT_CONNECTION_ACCEPTED);\n");
        m_oStateMachine.notify(0, BSS::BIO::NEW_CLIENT_CONNECTION_ACCEPTED);
    }
}

// Waits once for the listener and, if receive is set, for the clients too, then handles what is
// ready. A ready listener is served first and ends the call; client data stays in the kernel and
// is reported by the next poll.
int NetTcpIpServerC::acceptOrReceive(bool receive, unsigned int timeoutMs)
{
    const int listener = m_socketServer.load();
    if (listener == -1) {
        s_oLog.logPrintf(BSS::DBG::LEVEL_ERROR, "acceptOrReceive: ServerSocket invalid\n");
        return RC_DISCONNECTED;
    }
    std::vector<pollfd> fds;
    // The listener is entry 0, so client entries start at 1. Clients are later found again by
    // descriptor and not by position, because their indices can shift during the wait.
    fds.push_back(pollfd{listener, static_cast<short>(POLLIN | POLLPRI), 0});
    if (receive) {
        PortLockC guard(m_oConnectionLock);
        for (unsigned int i = 0; i < m_uiNumConnections; ++i) {
            fds.push_back(pollfd{m_asocketConnection[i], static_cast<short>(POLLIN | POLLPRI), 0});
        }
    }
    // No lock is held while waiting.
    const int ready = pollRetrying(fds.data(), fds.size(), scaledMs(timeoutMs));
    if (ready == 0) {
        return RC_TIMEOUT;
    }
    if (ready < 0) {
        if (errno == EBADF) {
            return RC_DISCONNECTED;
        }
        s_oLog.logPrintf(BSS::DBG::LEVEL_ERROR, "acceptOrReceive: error or exception in select (err %s)\n",
                         errText(errno).text);
        return RC_FAILED;
    }
    const short listenEvents = fds[0].revents;
    // Another thread may have shut down or replaced the listener during the wait; the events then
    // belong to a socket that is no longer ours.
    if ((listenEvents & POLLNVAL) != 0 || m_socketServer.load() != listener) {
        return RC_DISCONNECTED;
    }
    if ((listenEvents & (POLLPRI | POLLERR)) != 0) {
        s_oLog.logPrintf(BSS::DBG::LEVEL_ERROR, "acceptOrReceive: error or exception in select (err %s)\n",
                         errText(errno).text);
        return RC_FAILED;
    }
    if ((listenEvents & (POLLIN | POLLHUP)) != 0) {
        sockaddr_in peer{};
        socklen_t peerLength = sizeof(peer);
        // Accepted sockets never block a sending thread: writeData waits for them within its budget.
        const int client = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &peerLength,
                                     SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (client == -1) {
            const int err = errno;
            if (err == EBADF) {
                return RC_DISCONNECTED;
            }
            // These errors concern a single attempt or a client that has already gone, so the
            // listener is kept and the call ends normally.
            if (err != EINTR && err != EAGAIN && err != EWOULDBLOCK && err != ECONNABORTED) {
                s_oLog.logPrintf(BSS::DBG::LEVEL_ERROR, "acceptOrReceive: accept error (err %s)\n",
                                 errText(err).text);
                return RC_FAILED;
            }
        } else {
            int on = 1;
            ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
            admit(client, peer.sin_addr.s_addr);
        }
        // A refused client with nobody else connected gives RC_NO_DATA, so the machine does not go
        // ONLINE for it.
        return getNumConnections() == 0 ? RC_NO_DATA : RC_OK;
    }
    if (!receive) {
        s_oLog.logPrintf(BSS::DBG::LEVEL_ERROR,
                         "acceptOrReceive: select returned, but server socket not selected !\n");
        return RC_FAILED;
    }
    bool handled = false;
    for (std::size_t k = 1; k < fds.size(); ++k) {
        if (fds[k].revents == 0) {
            continue;
        }
        int index = -1;
        // One byte more than recv may fill; together with the memset, the received data is
        // followed by a zero byte.
        unsigned char buffer[1025];
        ssize_t n = 0;
        int err = 0;
        {
            // Read, and closed when it ends, under the connection lock: a writer closes connections
            // under it too, and a descriptor closed meanwhile could already be another file's. The
            // read does not block; what it read is handed on after the lock.
            PortLockC guard(m_oConnectionLock);
            for (unsigned int i = 0; i < m_uiNumConnections; ++i) {
                if (m_asocketConnection[i] == fds[k].fd) {
                    index = static_cast<int>(i);
                }
            }
            // Set before the index check, so an event for a connection that a writer has closed
            // does not end in RC_FAILED and a rebuilt listener.
            handled = true;
            if (index < 0) {
                continue; // closed by a writer meanwhile
            }
            // Urgent data without normal data closes the client. A hang-up or error without POLLIN
            // goes on to recv, whose result of 0 or less closes it below.
            if ((fds[k].revents & POLLPRI) != 0 && (fds[k].revents & POLLIN) == 0) {
                s_oLog.logPrintf(BSS::DBG::LEVEL_INFO, "acceptOrReceive: exception on connection %d !\n",
                                 index);
                closeClientConnections(static_cast<short>(index));
                s_oLog.logPrintf(BSS::DBG::LEVEL_INFO,
                                 "acceptOrReceive: connection closed by closeClientConnections %d !\n",
                                 index);
                continue;
            }
            std::memset(buffer, 0, sizeof(buffer));
            n = ::recv(fds[k].fd, buffer, 1024, MSG_DONTWAIT);
            // Saved at once, because logging and closing can overwrite errno.
            err = errno;
            if (n < 0 && (err == EAGAIN || err == EWOULDBLOCK || err == EINTR)) {
                continue;
            }
            if (n <= 0) {
                s_oLog.logPrintf(BSS::DBG::LEVEL_INFO,
                                 "acceptOrReceive: client has shut down connection %d ! (err %s)\n", index,
                                 errText(n < 0 ? err : 0).text);
                s_oLog.logPrintf(BSS::DBG::LEVEL_INFO, "%s: %d bytes on connection %d on port %d\n",
                                 "acceptOrReceive", static_cast<int>(n), index,
                                 static_cast<int>(getLocalPort()));
                closeClientConnections(static_cast<short>(index));
                s_oLog.logPrintf(BSS::DBG::LEVEL_INFO,
                                 "acceptOrReceive: connection closed by closeClientConnections %d !\n",
                                 index);
                continue;
            }
        }
        // Only the client in slot 0 feeds the consumers and resets the idle time. Data from the
        // others is read and counted but not passed on. When slot 0 closes, the next client moves
        // down and takes over that role.
        if (index == 0) {
            m_ulIdleTimeMs = 0;
            handleToConsumers(buffer, static_cast<unsigned short>(n));
        }
        {
            PortLockC guard(m_oStatLock);
            m_ulReceivedBytes += static_cast<uint32_t>(n);
        }
        s_oLog.logPrintf(BSS::DBG::LEVEL_INFO, "%s: %d bytes on connection %d on port %d\n",
                         "acceptOrReceive", static_cast<int>(n), index, static_cast<int>(getLocalPort()));
    }
    if (!handled) {
        s_oLog.logPrintf(BSS::DBG::LEVEL_ERROR, "acceptOrReceive: select returned, but nothing selected !\n");
        return RC_FAILED;
    }
    return getNumConnections() == 0 ? RC_NO_DATA : RC_OK;
}

// Sends all of data or nothing more: false when the client failed or could not take it before the
// deadline, which the caller answers by closing it (a cut line is never followed by the next one).
bool NetTcpIpServerC::sendWhole(int socket, const unsigned char* data, unsigned int length,
                                ClockT::time_point deadline)
{
    const SendResultT result = sendWithin(socket, data, length, deadline);
    switch (result.outcome) {
    case SendResultT::SENT:
        break;
    case SendResultT::TIMED_OUT:
        s_oLog.logPrintf(BSS::DBG::LEVEL_INFO, "NetTcpIpServerC::writeData timeout (%dms) exceeded\n",
                         static_cast<int>(getWriteTimeoutMs()));
        break;
    case SendResultT::WAIT_FAILED:
        s_oLog.logPrintf(BSS::DBG::LEVEL_ERROR,
                         "NetTcpIpServerC::writeData: select returned an error, %s = %s\n", s_szErrnoLabel,
                         errText(result.error).text);
        break;
    case SendResultT::EXCEPTION:
        s_oLog.logPrintf(BSS::DBG::LEVEL_ERROR,
                         "NetTcpIpServerC::writeData: select returns with except FDS set!\n");
        break;
    case SendResultT::SEND_FAILED:
        s_oLog.logPrintf(BSS::DBG::LEVEL_ERROR, "NetTcpIpServerC::writeData: send failed (%s)\n",
                         errText(result.error).text);
        break;
    }
    PortLockC guard(m_oStatLock);
    // Counts partial sends too, so the total includes bytes that went out before a failure.
    m_ulSentBytes += result.sent;
    return result.outcome == SendResultT::SENT;
}

int NetTcpIpServerC::writeData(const unsigned char* data, unsigned short length)
{
    // One budget for every wait of the call, over all clients.
    const ClockT::time_point deadline =
        ClockT::now() + std::chrono::milliseconds(scaledMs(getWriteTimeoutMs()));
    PortLockC connectionGuard(m_oConnectionLock);
    unsigned int i = 0;
    while (i < m_uiNumConnections) {
        const bool whole = sendWhole(m_asocketConnection[i], data, length, deadline);
        s_oLog.logPrintf(BSS::DBG::LEVEL_FINE, "%s: %d bytes on connection %d on port %d\n", "writeData",
                         whole ? static_cast<int>(length) : 0, static_cast<int>(i),
                         static_cast<int>(getLocalPort()));
        if (whole) {
            ++i;
        } else {
            // The index stays put, because closing moves the next client into this slot. The call
            // returns RC_OK even if clients were dropped.
            closeClientConnections(static_cast<short>(i));
        }
    }
    return RC_OK;
}

unsigned int NetTcpIpServerC::getNumConnections()
{
    PortLockC guard(m_oConnectionLock);
    return m_uiNumConnections;
}

uint16_t NetTcpIpServerC::getLocalPort()
{
    PortLockC guard(m_oStatLock);
    return m_oConfig.m_oServerCfg.m_unLocalPort;
}

// Asks the socket itself, so with a configured port of 0 it returns the port the system chose. The
// result is 0 when there is no listener.
uint16_t NetTcpIpServerC::getBoundPort()
{
    const int fd = m_socketServer.load();
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    if (fd == -1 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return 0;
    }
    return ntohs(address.sin_port);
}

uint32_t NetTcpIpServerC::getWriteTimeoutMs()
{
    PortLockC guard(m_oStatLock);
    return m_oConfig.m_oServerCfg.m_ulWriteTimeoutMs;
}

uint32_t NetTcpIpServerC::getMaxReceiveTimeoutMs()
{
    PortLockC guard(m_oStatLock);
    return m_oConfig.m_oServerCfg.m_ulMaxReceiveTimeoutMs;
}

} // namespace BSS::NET
