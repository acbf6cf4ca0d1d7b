/*
 * Keeps one outgoing TCP connection going on a task of its own. A state machine moves between
 * IDLE, SETTING_UP and ONLINE and decides what happens next, while NetTcpIpClientC makes the
 * socket calls and hands received bytes to the consumers. Connect and close requests are passed to
 * the task, so the state changes there; writing, and the shutdown that wakes a waiting task,
 * happen on the caller's thread. The lock m_oLock guards the socket handle, the counters and both
 * configurations. New settings are held aside and become active when the machine leaves IDLE, so
 * reconnects reuse the settings the connection began with.
 */
#include "Bss/Bss_Net/BSS_NET_NetTcpIpClient.h"

#include "Bss/Bss_Dbg/BSS_DBG_DbgLogFile.h"
#include "Bss/Bss_Err/BSS_ERR_ResultCodes.h"
#include "Bss/Bss_Err/BSS_ERR_Sys.h"
#include "Bss/Bss_Net/BSS_NET_NetUtil.h"
#include "Bss/Bss_Net/BSS_NET_SocketWait.h"
#include "Bss/Bss_Tsk/BSS_TSK_ScopedLock.h"
#include "Bss/Bss_Tsk/BSS_TSK_Task.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace BSS::NET {

namespace {

BSS::DBG::DbgLogFileC s_oLog("tcp-ip-client");
// Assertions name the source without its suffix, as the sinks expect.
const char* const c_szSource = "Source/Bss/Bss_Net/BSS_NET_NetTcpIpClient";

constexpr int c_iReconnectDelayMs = 500;
constexpr int c_iWriteBudgetMs = 500;
// Serves both as the length of one receive wait and as the step by which the idle time grows.
constexpr int c_iRecvWaitMs = 1000;

} // namespace

// ---------------------------------------------------------------------------------------------------

TcpIpClientStateMachineC::TcpIpClientStateMachineC(NetTcpIpClientC& client, BSS::TSK::CommandTaskC& task,
                                                   BSS::TSK::SubjectC& onlineSubject)
    : m_roTcpIpClient(client), m_rTask(task), m_rOnlineSubject(onlineSubject), m_iLastResult(0),
      m_uiState(IDLE), m_bCloseRequested(false)
{
}

int TcpIpClientStateMachineC::start(BSS::TSK::StartModeT mode)
{
    s_oLog.logPrintf(BSS::DBG::LEVEL_FINE, "TcpIpClientStateMachineC::start\n");
    return SysComponentC::start(mode);
}

// The move to IDLE that close() requests still needs the task to run it, which is why the client
// has its task execute the queue before stopping.
void TcpIpClientStateMachineC::stop(BSS::TSK::StopModeT mode)
{
    s_oLog.logPrintf(BSS::DBG::LEVEL_FINE, "TcpIpClientStateMachineC::stop\n");
    SysComponentC::stop(mode);
    close();
}

void TcpIpClientStateMachineC::cleanup(BSS::TSK::StopModeT mode)
{
    s_oLog.logPrintf(BSS::DBG::LEVEL_FINE, "TcpIpClientStateMachineC::cleanup\n");
    SysComponentC::cleanup(mode);
}

// Reads the state without taking the lock, so the answer can be outdated as soon as it is
// returned.
int TcpIpClientStateMachineC::getOnlineState() const
{
    switch (m_uiState.load()) {
    case IDLE:
        return BSS::BIO::OFFLINE;
    case SETTING_UP:
        return BSS::BIO::GOING_ONLINE;
    case ONLINE:
        return BSS::BIO::ONLINE;
    default:
        SYS_Assert("!\"Invalid state machine state!\"", 0, 0, c_szSource, 154);
        return BSS::BIO::OFFLINE;
    }
}

// RC_OK means that the request was passed on, not that a connection exists; the outcome arrives
// through the online subject. If the machine is already SETTING_UP when the request runs,
// goToState ignores it.
int TcpIpClientStateMachineC::connectTcpIp()
{
    s_oLog.logPrintf(BSS::DBG::LEVEL_FINE, "TcpIpClientStateMachineC::connectTcpIp\n");
    // The lambda captures this, so the state machine has to outlive whatever the task still has to
    // run.
    m_rTask.requestExecution([this]() { goToState(SETTING_UP, 0); });
    return RC_OK;
}

int TcpIpClientStateMachineC::disconnectTcpIp()
{
    s_oLog.logPrintf(BSS::DBG::LEVEL_FINE, "TcpIpClientStateMachineC::disconnectTcpIp\n");
    close();
    return RC_OK;
}

// Runs on the caller's thread. Outside ONLINE the bytes are dropped and RC_OK is returned, so
// RC_OK alone does not prove that anything was sent.
int TcpIpClientStateMachineC::write(const unsigned char* data, unsigned short length)
{
    if (m_uiState.load() != ONLINE) {
        return RC_OK;
    }
    return m_roTcpIpClient.writeData(data, length);
}

// Works from a thread other than the task, which may be blocked in poll at that moment. It marks
// the request, wakes the task through the socket and then asks for the move to IDLE.
void TcpIpClientStateMachineC::close()
{
    s_oLog.logPrintf(BSS::DBG::LEVEL_FINE, "TcpIpClientStateMachineC::close\n");
    const BSS::OS::SharedFdHandle handle = m_roTcpIpClient.copySocketHandle();
    // Has to be set before the shutdown below. The shutdown ends the wait in recvData, and
    // execOnlineState then looks at this flag; set later, the wake-up would pass for a lost
    // connection and could start a reconnect.
    m_bCloseRequested.store(true);
    if (!handle.isValid()) {
        s_oLog.logPrintf(BSS::DBG::LEVEL_FINE,
                         "TcpIpClientStateMachineC::close - socket already closed (err %s)\n",
                         errText(errno).text);
    } else {
        s_oLog.logPrintf(BSS::DBG::LEVEL_FINE, "%s - Closing on %d\n", "close", handle.get());
        // Shutting down instead of closing keeps the descriptor number valid for the other holders
        // of the handle, while their poll or recv still returns.
        if (::shutdown(handle.get(), SHUT_RDWR) != 0) {
            s_oLog.logPrintf(BSS::DBG::LEVEL_FINE,
                             "TcpIpClientStateMachineC::close - shutdown failed (err %s)\n",
                             errText(errno).text);
        }
    }
    // When execOnlineState has already reacted to the flag, this finds the machine in IDLE and
    // changes nothing. From SETTING_UP it is the step that ends the attempt.
    m_rTask.requestExecution([this]() { goToState(IDLE, 0); });
}

// Leaves the old state, stores the new one, then enters it. leaveState picks its branch by
// m_uiState, so the store cannot come earlier. Entering can change the state again: SETTING_UP may
// connect at once and go on to ONLINE before this call returns. Code placed after enterState could
// therefore not rely on the state being the one asked for.
void TcpIpClientStateMachineC::goToState(int state, int)
{
    const unsigned int current = m_uiState.load();
    if (static_cast<unsigned int>(state) == current) {
        s_oLog.logPrintf(BSS::DBG::LEVEL_FINE, "%s - Already in state %d\n", "goToState", state);
        return;
    }
    leaveState(static_cast<unsigned int>(state));
    s_oLog.logPrintf(BSS::DBG::LEVEL_FINE, "TcpIpClientStateMachineC::goToState - state-change: %d -> %d\n",
                     static_cast<int>(current), state);
    m_uiState.store(static_cast<unsigned int>(state));
    enterState(static_cast<unsigned int>(state), current);
}

// The expected state is the index into the texts, so their order has to follow the state
// constants, and a further state needs a further text.
void TcpIpClientStateMachineC::checkState(unsigned int expected, int line) const
{
    static const char* const texts[] = {"IDLE == m_uiState", "SETTING_UP == m_uiState",
                                        "ONLINE == m_uiState"};
    if (m_uiState.load() != expected) {
        SYS_Assert(texts[expected], 0, 0, c_szSource, line);
    }
}

void TcpIpClientStateMachineC::checkSocket(bool expected, int line) const
{
    if (m_roTcpIpClient.isSocketValid() != expected) {
        SYS_Assert(expected ? "m_roTcpIpClient.isSocketValid()" : "!m_roTcpIpClient.isSocketValid()", 0, 0,
                   c_szSource, line);
    }
}

void TcpIpClientStateMachineC::enterState(unsigned int state, unsigned int oldState)
{
    switch (state) {
    case IDLE:
        s_oLog.logPrintf(BSS::DBG::LEVEL_FINE, "TcpIpClientStateMachineC::enterIdleState\n");
        checkState(IDLE, 282);
        // The connection was shut down on leaving the previous state, so a socket at this point
        // breaks the order of steps.
        checkSocket(false, 286);
        // Coming from ONLINE, leaveState has already reported OFFLINE, and this test avoids a
        // second report. A failed setup reaches observers as GOING_ONLINE_FAILED and then OFFLINE.
        if (oldState != ONLINE) {
            s_oLog.logPrintf(BSS::DBG::LEVEL_FINE,
                             "TcpIpClientStateMachineC::enterIdleState - notify BSS::BIO::OFFLINE\n");
            notify(0, BSS::BIO::OFFLINE);
        }
        break;
    case SETTING_UP:
        s_oLog.logPrintf(BSS::DBG::LEVEL_FINE, "TcpIpClientStateMachineC::enterSettingUpState\n");
        checkState(SETTING_UP, 320);
        notify(0, BSS::BIO::GOING_ONLINE);
        // The pause applies to a lost connection with auto-connect 1. A first connect from IDLE,
        // or a loss with another nonzero value, is tried immediately.
        if (oldState == ONLINE && m_roTcpIpClient.getActiveAutoConnect() == 1) {
            s_oLog.logPrintf(BSS::DBG::LEVEL_FINE,
                             "TcpIpClientStateMachineC::enterSettingUpState - start timer for reconnect\n");
            delayedReexecution();
        } else {
            if (oldState == ONLINE) {
                s_oLog.logPrintf(BSS::DBG::LEVEL_FINE,
                                 "TcpIpClientStateMachineC::enterSettingUpState - immediately reconnect\n");
            }
            execSettingUpState();
        }
        break;
    case ONLINE:
        s_oLog.logPrintf(BSS::DBG::LEVEL_FINE, "TcpIpClientStateMachineC::enterOnlineState\n");
        checkState(ONLINE, 455);
        checkSocket(true, 459);
        notify(1, BSS::BIO::ONLINE);
        // Requested from the task instead of called directly, because execOnlineState loops until
        // the connection ends. This way goToState and its callers return first.
        m_rTask.requestExecution([this]() { execState(0, 0); });
        break;
    default:
        SYS_Assert("!\"Invalid new state!\"", 0, 0, c_szSource, 244);
        break;
    }
}

void TcpIpClientStateMachineC::leaveState(unsigned int newState)
{
    switch (m_uiState.load()) {
    case IDLE:
        s_oLog.logPrintf(BSS::DBG::LEVEL_FINE, "TcpIpClientStateMachineC::leaveIdleState\n");
        checkState(IDLE, 305);
        // Has to happen before SETTING_UP is entered, since the address lookup and the
        // auto-connect test read the active copy made here.
        m_roTcpIpClient.prepareConnection();
        // Clears a request left from an earlier close(), even one made while already idle;
        // otherwise the first pass of the receive loop would end the new connection.
        m_bCloseRequested.store(false);
        break;
    case SETTING_UP:
        s_oLog.logPrintf(BSS::DBG::LEVEL_FINE, "TcpIpClientStateMachineC::leaveSettingUpState\n");
        checkState(SETTING_UP, 429);
        // On the way to ONLINE the socket is the result of the setup and has to stay. Any other
        // exit gives it up and reports the failure.
        if (newState != ONLINE) {
            m_roTcpIpClient.shutdownConnection();
            s_oLog.logPrintf(BSS::DBG::LEVEL_FINE,
                             "TcpIpClientStateMachineC::leaveSettingUpState - notify GOING_ONLINE failure\n");
            notify(0, static_cast<int>(BSS::BIO::GOING_ONLINE_FAILED));
        }
        break;
    case ONLINE: {
        s_oLog.logPrintf(BSS::DBG::LEVEL_FINE, "TcpIpClientStateMachineC::leaveOnlineState\n");
        checkState(ONLINE, 528);
        checkSocket(true, 529);
        // Only RC_DISCONNECTED counts as closed by the peer. After a local close the last result
        // is RC_CLOSED, which gives 0.
        const int closedByPeer = m_iLastResult == RC_DISCONNECTED ? 1 : 0;
        // Comes before the notifications, so observers that hear OFFLINE find the socket already
        // released.
        m_roTcpIpClient.shutdownConnection();
        // A receive timeout produces two reports, RECEIVE_TIMEOUT here and the usual OFFLINE after
        // it.
        if (m_iLastResult == RC_TIMEOUT) {
            s_oLog.logPrintf(BSS::DBG::LEVEL_FINE,
                             "TcpIpClientStateMachineC::leaveOnlineState - notify OFFLINE because of receive "
                             "timeout, closed by peer : %d\n",
                             closedByPeer);
            notify(0, BSS::BIO::RECEIVE_TIMEOUT);
        }
        s_oLog.logPrintf(BSS::DBG::LEVEL_FINE,
                         "TcpIpClientStateMachineC::leaveOnlineState - notify OFFLINE, closed by peer : %d\n",
                         closedByPeer);
        notify(closedByPeer, BSS::BIO::OFFLINE);
        break;
    }
    default:
        SYS_Assert("!\"Invalid old state!\"", 0, 0, c_szSource, 226);
        break;
    }
}

// Acts on the state at the time it runs, not on the one in which it was requested. A retry that
// was still pending when the machine went to IDLE therefore does nothing.
void TcpIpClientStateMachineC::execState(int, int)
{
    switch (m_uiState.load()) {
    case IDLE:
        break;
    case SETTING_UP:
        execSettingUpState();
        break;
    case ONLINE:
        execOnlineState();
        break;
    default:
        SYS_Assert("!\"Invalid execution state!\"", 0, 0, c_szSource, 269);
        break;
    }
}

// Does one slice of the setup. Without a socket it starts a connect; with one it carries on
// waiting for the connect begun in an earlier slice.
void TcpIpClientStateMachineC::execSettingUpState()
{
    s_oLog.logPrintf(BSS::DBG::LEVEL_FINE, "TcpIpClientStateMachineC::execSettingUpState\n");
    checkState(SETTING_UP, 359);
    if (!m_roTcpIpClient.isSocketValid()) {
        const int rc = m_roTcpIpClient.setupConnection();
        if (rc == RC_OK) {
            goToState(ONLINE, 0);
            return;
        }
        // RC_TIMEOUT from setupConnection means that the connect is under way, so the code falls
        // through to the wait below. Other failures have left no socket behind.
        if (rc != RC_TIMEOUT) {
            failedAttempt();
            return;
        }
    } else {
        s_oLog.logPrintf(BSS::DBG::LEVEL_FINE,
                         "TcpIpClientStateMachineC::execSettingUpState - socket already open, waiting for "
                         "connection\n");
    }
    const int rc = m_roTcpIpClient.waitForConnection(1000);
    if (rc == RC_OK) {
        goToState(ONLINE, 0);
    } else if (rc == RC_TIMEOUT) {
        // Asks for another slice instead of looping, which gives a move to IDLE requested by
        // close() the chance to run between two waits.
        m_rTask.requestExecution([this]() { execState(0, 0); });
    } else {
        failedAttempt();
    }
}

// Expects the failed socket to be gone already, because the next attempt creates a new one.
// Without auto-connect 1, or once a close has been requested, it gives up and goes to IDLE.
void TcpIpClientStateMachineC::failedAttempt()
{
    checkSocket(false, 397);
    if (m_roTcpIpClient.getActiveAutoConnect() == 1 && !m_bCloseRequested.load()) {
        delayedReexecution();
    } else {
        goToState(IDLE, 0);
    }
}

void TcpIpClientStateMachineC::delayedReexecution()
{
    s_oLog.logPrintf(
        BSS::DBG::LEVEL_FINE,
        "TimeServiceRequestC not implemented on Linux: will sleep SYNCHRONOUSLY for %d milliseconds "
        "instead before requesting execution again\n",
        c_iReconnectDelayMs);
    // Blocks the task, so a state change requested meanwhile waits until the pause is over.
    BSS::TSK::TaskC::delay(scaledMs(c_iReconnectDelayMs));
    m_rTask.requestExecution([this]() { execState(1, c_iReconnectDelayMs); });
}

// Holds the task for the whole life of the connection. RC_OK from recvData covers both received
// data and a silent wait, and either one continues the loop.
void TcpIpClientStateMachineC::execOnlineState()
{
    s_oLog.logPrintf(BSS::DBG::LEVEL_FINE, "TcpIpClientStateMachineC::execOnlineState\n");
    checkSocket(true, 477);
    do {
        m_iLastResult = m_roTcpIpClient.recvData();
        // Tested before the result is judged, because a local shutdown also makes recvData report
        // a disconnect.
        if (m_bCloseRequested.load()) {
            s_oLog.logPrintf(
                BSS::DBG::LEVEL_FINE,
                "TcpIpClientStateMachineC::execOnlineState - close() has been called, goto IDLE state\n");
            // Replaces the result of that last read, so leaveState does not report a local close
            // as one by the peer.
            m_iLastResult = RC_CLOSED;
            goToState(IDLE, 0);
            return;
        }
    } while (m_iLastResult == RC_OK);
    // Any nonzero value reconnects here; whether a pause comes first is decided when SETTING_UP is
    // entered.
    if (m_roTcpIpClient.getActiveAutoConnect() != 0) {
        s_oLog.logPrintf(
            BSS::DBG::LEVEL_FINE,
            "TcpIpClientStateMachineC::execOnlineState - auto-connect enabled, goto to SETTING_UP state\n");
        goToState(SETTING_UP, 0);
    } else {
        s_oLog.logPrintf(
            BSS::DBG::LEVEL_FINE,
            "TcpIpClientStateMachineC::execOnlineState - auto-connect disabled, goto to IDLE state\n");
        goToState(IDLE, 0);
    }
}

// The first argument is 1 for ONLINE and for an OFFLINE caused by the peer, and 0 in the other
// reports. The message object is an empty pointer, so observers have just the two numbers.
void TcpIpClientStateMachineC::notify(int param, int code)
{
    m_rOnlineSubject.notify(param, code, boost::shared_ptr<BSS::TSK::MsgObjectI>());
}

// ---------------------------------------------------------------------------------------------------

NetTcpIpClientC::NetTcpIpClientC(BSS::TSK::TaskTypeT type, const char* taskName,
                                 BSS::TSK::SubjectC& onlineSubject)
    : m_ulReceivedBytes(0), m_ulSentBytes(0), m_oTask(type, taskName, 96, 550, true), m_ulIdleTimeMs(0),
      m_oStateMachine(*this, m_oTask, onlineSubject)
{
    // A client that was never configured does not reconnect.
    m_oSetCfg.m_eAutoConnect = 0;
    // Lets work that is already waiting, such as the move to IDLE requested by close(), run before
    // the task ends.
    m_oTask.setExecuteQueueBeforeStop(true);
    addComponent(&m_oTask);
    addComponent(&m_oStateMachine);
}

// Both components are members of this object, so they have to leave the container before they are
// destroyed. They go in the reverse of the order in which they were added.
NetTcpIpClientC::~NetTcpIpClientC()
{
    removeComponent(&m_oStateMachine);
    removeComponent(&m_oTask);
}

int NetTcpIpClientC::write(const unsigned char* data, unsigned short length)
{
    return m_oStateMachine.write(data, length);
}

void NetTcpIpClientC::discardWr()
{
    s_oLog.logPrintf(BSS::DBG::LEVEL_FINE, "[NetTcpIpClientC] -NetTcpIpClientC::discardWr\n");
}

void NetTcpIpClientC::discardRd()
{
    s_oLog.logPrintf(BSS::DBG::LEVEL_FINE, "[NetTcpIpClientC] -NetTcpIpClientC::discardRd\n");
}

bool NetTcpIpClientC::isActive()
{
    return m_oTask.isRunning();
}

bool NetTcpIpClientC::waitForStop(int timeoutMs)
{
    return waitWhileActive([this] { return isActive(); }, timeoutMs);
}

bool NetTcpIpClientC::isSocketValid()
{
    return copySocketHandle().isValid();
}

int NetTcpIpClientC::connectTcpIp()
{
    return m_oStateMachine.connectTcpIp();
}

int NetTcpIpClientC::disconnectTcpIp()
{
    return m_oStateMachine.disconnectTcpIp();
}

// A null configuration, or one whose mode is not 1, is ignored with RC_OK. Otherwise the settings
// are stored, and a connection to a server that no longer matches is dropped. Nothing here
// connects again; that takes another connectTcpIp.
int NetTcpIpClientC::setPortConfig(const NetPortCfgT* cfg)
{
    if (cfg == nullptr || cfg->m_eMode != 1) {
        return RC_OK;
    }
    bool drop = false;
    {
        BSS::TSK::ScopedLockC guard(m_oLock);
        // Only a new server name or port ends a connection that exists or is being set up. A
        // change of auto-connect from 0 to 1, for example, leaves it running and takes effect the
        // next time the machine leaves IDLE.
        drop = getOnlineState() != 0 &&
               (cfg->m_oClientCfg.m_unServerPort != m_oSetCfg.m_unServerPort ||
                std::strcmp(cfg->m_oClientCfg.m_szServerName, m_oSetCfg.m_szServerName) != 0);
        m_oSetCfg.Assign(cfg->m_oClientCfg);
        s_oLog.logPrintf(BSS::DBG::LEVEL_FINE, "[NetTcpIpClientC]- setPortConfig %s:%d\n",
                         m_oSetCfg.m_szServerName, static_cast<int>(m_oSetCfg.m_unServerPort));
    }
    // Done after the lock is released, since close() takes m_oLock itself to copy the handle.
    if (drop) {
        disconnectTcpIp();
    }
    return RC_OK;
}

void NetTcpIpClientC::prepareConnection()
{
    BSS::TSK::ScopedLockC guard(m_oLock);
    m_oActiveCfg.Assign(m_oSetCfg);
}

// Callers work on the copy, so the lock is not held during a poll or a send, and the descriptor
// cannot be closed and its number reused under them.
BSS::OS::SharedFdHandle NetTcpIpClientC::copySocketHandle()
{
    BSS::TSK::ScopedLockC guard(m_oLock);
    return m_Socket;
}

// Also starts the byte counters and the idle time afresh, so they describe one connection. An
// empty handle gives up this object's share of the socket.
void NetTcpIpClientC::setSocketHandle(const BSS::OS::SharedFdHandle& handle)
{
    BSS::TSK::ScopedLockC guard(m_oLock);
    m_Socket = handle;
    m_ulReceivedBytes = 0;
    m_ulSentBytes = 0;
    m_ulIdleTimeMs = 0;
}

uint32_t NetTcpIpClientC::getActiveAutoConnect()
{
    BSS::TSK::ScopedLockC guard(m_oLock);
    return m_oActiveCfg.m_eAutoConnect;
}

// Fills the address from the active settings. The result is RC_FAILED when the name is empty or
// cannot be resolved.
int NetTcpIpClientC::getServerAddress(sockaddr_in* out)
{
    s_oLog.logPrintf(BSS::DBG::LEVEL_FINE, "NetTcpIpClientC::getServerAddress\n");
    std::memset(out, 0, sizeof(*out));
    NetTcpIpClientCfgT cfg;
    {
        BSS::TSK::ScopedLockC guard(m_oLock);
        // The private copy allows the lookup, which can take long, to run without the lock.
        cfg.Assign(m_oActiveCfg);
    }
    if (cfg.m_szServerName[0] == '\0') {
        return RC_FAILED;
    }
    out->sin_family = AF_INET;
    const unsigned int numeric = BSS::NET::inet_addr(cfg.m_szServerName);
    if (numeric != 0xFFFFFFFFu) {
        out->sin_addr.s_addr = numeric;
    } else {
        s_oLog.logPrintf(BSS::DBG::LEVEL_FINE, "NetTcpIpClientC::getServerAddress - calling gethostbyname\n");
        int rc = 0;
        if (!lookUpHost(cfg.m_szServerName, out->sin_addr, rc)) {
            s_oLog.logPrintf(BSS::DBG::LEVEL_ERROR,
                             "NetTcpIpClientC::getServerAddress - Resolving %s failed: (err %s)\n",
                             cfg.m_szServerName, errText(rc).text);
            return RC_FAILED;
        }
        if (s_oLog.isLogging(BSS::DBG::LEVEL_INFO)) {
            // Room for the longest dotted address, 15 characters, and its closing zero.
            char text[16];
            BSS::NET::inet_ntoa_b(out->sin_addr.s_addr, text);
            s_oLog.logPrintf(BSS::DBG::LEVEL_INFO,
                             "NetTcpIpClientC::getServerAddress - DomainName resolved: %s\n",
                             cfg.m_szServerName);
            s_oLog.logPrintf(BSS::DBG::LEVEL_INFO, "NetTcpIpClientC::getServerAddress - DomainAddress: %s\n",
                             text);
        }
    }
    out->sin_port = htons(cfg.m_unServerPort);
    return RC_OK;
}

// RC_OK means connected, RC_TIMEOUT means that the connect is still running, and RC_FAILED means
// that no socket was kept. In the first two cases the handle has been stored for the later calls.
int NetTcpIpClientC::setupConnection()
{
    s_oLog.logPrintf(BSS::DBG::LEVEL_FINE, "NetTcpIpClientC::setupConnection\n");
    if (isSocketValid()) {
        SYS_Assert("!m_Socket.isValid()", 0, 0, c_szSource, 861);
    }
    sockaddr_in address{};
    if (getServerAddress(&address) != RC_OK) {
        return RC_FAILED;
    }
    // Until setSocketHandle is called this local handle is the sole holder, so each early return
    // closes the descriptor.
    const BSS::OS::SharedFdHandle handle(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!handle.isValid()) {
        s_oLog.logPrintf(BSS::DBG::LEVEL_ERROR, "NetTcpIpClientC::setupConnection - socket failed (err %s)\n",
                         errText(errno).text);
        return RC_FAILED;
    }
    const int fd = handle.get();
    s_oLog.logPrintf(BSS::DBG::LEVEL_FINE, "NetTcpIpClientC::setupConnection - new socket descriptor: %d\n",
                     fd);
    // Has to precede connect, which would otherwise block the task until the server answers. The
    // flags already set are read first and kept.
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
        s_oLog.logPrintf(BSS::DBG::LEVEL_ERROR, "%4d ioctl failed on %d (err %s)\n", 891, fd,
                         errText(errno).text);
        return RC_FAILED;
    }
    int on = 1;
    // Switches off the collecting of small packets, so short messages go out without delay.
    if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)) != 0) {
        s_oLog.logPrintf(BSS::DBG::LEVEL_ERROR, "%s setsockopt TCP_NODELAY failed on %d (err %s)\n",
                         "setupConnection", fd, errText(errno).text);
        return RC_FAILED;
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
        s_oLog.logPrintf(BSS::DBG::LEVEL_FINE,
                         "NetTcpIpClientC::setupConnection - connect on %d completed immediately\n", fd);
        setSocketHandle(handle);
        onConnectionEstablished();
        return RC_OK;
    }
    // Saved at once, because the logging that follows may change errno.
    const int err = errno;
    // The usual answer of a non-blocking connect. The socket is stored so that waitForConnection
    // can follow its progress.
    if (err == EINPROGRESS || err == EAGAIN) {
        s_oLog.logPrintf(BSS::DBG::LEVEL_FINE,
                         "NetTcpIpClientC::setupConnection - connect started on %d (err %s)...\n", fd,
                         errText(err).text);
        setSocketHandle(handle);
        return RC_TIMEOUT;
    }
    s_oLog.logPrintf(BSS::DBG::LEVEL_FINE,
                     "NetTcpIpClientC::setupConnection - connect error on %d (err %s)\n", fd,
                     errText(err).text);
    return RC_FAILED;
}

int NetTcpIpClientC::waitForConnection(unsigned int timeoutMs)
{
    s_oLog.logPrintf(BSS::DBG::LEVEL_FINE, "%s - timeout: %lu\n", "waitForConnection",
                     static_cast<unsigned long>(timeoutMs));
    const BSS::OS::SharedFdHandle handle = copySocketHandle();
    if (!handle.isValid()) {
        SYS_Assert("m_Socket.isValid()", 0, 0, c_szSource, 960);
        return RC_FAILED;
    }
    pollfd fd{handle.get(), static_cast<short>(POLLOUT | POLLPRI), 0};
    const int ready = pollRetrying(&fd, 1, scaledMs(timeoutMs));
    // The socket stays in place, so the next slice goes on waiting for the same connect.
    if (ready == 0) {
        s_oLog.logPrintf(BSS::DBG::LEVEL_FINE, "NetTcpIpClientC::waitForConnection - connect timeout on %d\n",
                         handle.get());
        return RC_TIMEOUT;
    }
    // A connect that has failed also makes the socket writable, so POLLOUT says just that it is
    // finished; SO_ERROR tells whether it succeeded.
    if (ready > 0 && (fd.revents & POLLOUT) != 0) {
        int soError = 0;
        socklen_t length = sizeof(soError);
        const int rc = ::getsockopt(handle.get(), SOL_SOCKET, SO_ERROR, &soError, &length);
        if (rc == 0 && (soError == 0 || soError == EISCONN)) {
            onConnectionEstablished();
            return RC_OK;
        }
        s_oLog.logPrintf(
            BSS::DBG::LEVEL_FINE,
            "NetTcpIpClientC::waitForConnection - error reported after connect on %d: 0x%X (err %s)\n",
            handle.get(), static_cast<unsigned int>(soError), errText(errno).text);
    } else {
        s_oLog.logPrintf(
            BSS::DBG::LEVEL_FINE,
            "NetTcpIpClientC::waitForConnection - connect failed or exception in select on %d (err %s)\n",
            handle.get(), errText(errno).text);
    }
    // Reached by each failure path after the poll. failedAttempt checks that the socket is gone,
    // and a retry starts with a new one.
    setSocketHandle(BSS::OS::SharedFdHandle());
    return RC_FAILED;
}

void NetTcpIpClientC::onConnectionEstablished()
{
    BSS::TSK::ScopedLockC guard(m_oLock);
    s_oLog.logPrintf(BSS::DBG::LEVEL_FINE,
                     "NetTcpIpClientC::onConnectionEstablished - connection established %s:%d\n",
                     m_oActiveCfg.m_szServerName, static_cast<int>(m_oActiveCfg.m_unServerPort));
}

// Waits for one slice and reads at most once. RC_OK asks the caller to go on; any other result
// ends the ONLINE state, with RC_DISCONNECTED marking a close by the peer and RC_TIMEOUT the idle
// limit.
int NetTcpIpClientC::recvData()
{
    s_oLog.logPrintf(BSS::DBG::LEVEL_FINE, "NetTcpIpClientC::recvData starts\n");
    const BSS::OS::SharedFdHandle handle = copySocketHandle();
    if (!handle.isValid()) {
        SYS_Assert("m_Socket.isValid()", 0, 0, c_szSource, 1054);
        return RC_DISCONNECTED;
    }
    const int socket = handle.get();
    pollfd fd{socket, POLLIN, 0};
    const int ready = pollRetrying(&fd, 1, scaledMs(c_iRecvWaitMs));
    s_oLog.logPrintf(BSS::DBG::LEVEL_FINE, "NetTcpIpClientC::recvData - select for readability return %d\n",
                     ready);
    if (ready == 0) {
        BSS::TSK::ScopedLockC guard(m_oLock);
        const uint32_t limit = m_oActiveCfg.m_ulMaxReceiveTimeoutMs;
        if (limit == 0) {
            s_oLog.logPrintf(BSS::DBG::LEVEL_FINE,
                             "NetTcpIpClientC::recvData - select timed out on %d, no max timeout set.\n",
                             socket);
            return RC_OK;
        }
        m_ulIdleTimeMs += c_iRecvWaitMs;
        s_oLog.logPrintf(
            BSS::DBG::LEVEL_FINE,
            "NetTcpIpClientC::recvData - select timed out on %d\ntotal timeout: %lu ms\nmax timeout: "
            "%lu ms\n",
            socket, static_cast<unsigned long>(m_ulIdleTimeMs), static_cast<unsigned long>(limit));
        // The limit has to be exceeded, not just reached. With 2500 the third silent wait ends the
        // connection, as 3000 > 2500; with 3000 it takes a fourth.
        if (m_ulIdleTimeMs > limit) {
            s_oLog.logPrintf(BSS::DBG::LEVEL_FINE,
                             "NetTcpIpClientC::recvData - data receive time out on %d\n", socket);
            return RC_TIMEOUT;
        }
        return RC_OK;
    }
    if (ready < 0) {
        const int err = errno;
        s_oLog.logPrintf(BSS::DBG::LEVEL_FINE, "NetTcpIpClientC::recvData - select failed on %d (err %s)\n",
                         socket, errText(err).text);
        return err == EBADF ? RC_DISCONNECTED : RC_FAILED;
    }
    unsigned char buffer[1024];
    const ssize_t n = ::recv(socket, buffer, sizeof(buffer), MSG_DONTWAIT);
    // Taken before the log call, which could overwrite it, and meaningful just when n is negative.
    const int err = errno;
    s_oLog.logPrintf(BSS::DBG::LEVEL_FINE, "NetTcpIpClientC::recvData - recv return %d, LastError: %s\n",
                     static_cast<int>(n), errText(n < 0 ? err : 0).text);
    // Zero bytes mark the end of the stream. A local shutdown causes the same, and execOnlineState
    // tells the two apart by its close flag.
    if (n == 0) {
        s_oLog.logPrintf(BSS::DBG::LEVEL_FINE,
                         "NetTcpIpClientC::recvData - recv detected server-shutdown on %d\n", socket);
        return RC_DISCONNECTED;
    }
    if (n < 0) {
        // Interrupted, or nothing to read after all; the connection is still good and the next
        // slice tries again.
        if (err == EINTR || err == EAGAIN || err == EWOULDBLOCK) {
            return RC_OK;
        }
        s_oLog.logPrintf(BSS::DBG::LEVEL_FINE, "NetTcpIpClientC::recvData - recv failed on %d (err %s)\n",
                         socket, errText(err).text);
        return err == EBADF ? RC_DISCONNECTED : RC_FAILED;
    }
    s_oLog.logPrintf(BSS::DBG::LEVEL_FINE, "%s: Received %d bytes on %d.\n", "recvData", static_cast<int>(n),
                     socket);
    {
        BSS::TSK::ScopedLockC guard(m_oLock);
        // Any received data restarts the idle count, so the limit applies to unbroken silence.
        m_ulIdleTimeMs = 0;
    }
    // Called without the lock, so a slow consumer does not hold up writers or configuration
    // changes. The buffer is on the stack and its contents last just for this call; n is at most
    // 1024 and fits the cast.
    handleToConsumers(buffer, static_cast<unsigned short>(n));
    BSS::TSK::ScopedLockC guard(m_oLock);
    m_ulReceivedBytes += static_cast<uint32_t>(n);
    return RC_OK;
}

// Runs on the writer's thread and can overlap with recvData on the task. A null pointer or a
// length of 0 gives RC_NO_DATA before the socket is looked at.
int NetTcpIpClientC::writeData(const unsigned char* data, unsigned short length)
{
    if (data == nullptr || length == 0) {
        return RC_NO_DATA;
    }
    // The copy keeps the descriptor open for the whole call.
    const BSS::OS::SharedFdHandle handle = copySocketHandle();
    // The connection can end between the state test in write() and this point; the result is then
    // the same as when not ONLINE.
    if (!handle.isValid()) {
        return RC_OK;
    }
    const int socket = handle.get();
    // A fixed end time instead of a duration, so the budget covers the whole buffer however many
    // partial sends it takes.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(scaledMs(c_iWriteBudgetMs));
    const SendResultT result = sendWithin(socket, data, length, deadline);
    const unsigned int sent = result.sent;
    switch (result.outcome) {
    case SendResultT::SENT:
        break;
    case SendResultT::TIMED_OUT:
        s_oLog.logPrintf(BSS::DBG::LEVEL_INFO, "NetTcpIpClientC::writeData timeout(500ms) exceeded\r\n");
        break;
    case SendResultT::WAIT_FAILED:
        s_oLog.logPrintf(BSS::DBG::LEVEL_ERROR,
                         "NetTcpIpClientC::writeData: select returned SOCKET_ERROR, (err %s).\n",
                         errText(result.error).text);
        break;
    case SendResultT::EXCEPTION:
        s_oLog.logPrintf(BSS::DBG::LEVEL_INFO,
                         "NetTcpIpClientC::writeData: select returns with except FDS set!\n");
        break;
    case SendResultT::SEND_FAILED:
        // EPIPE means that the connection is already closed for sending, so there is nothing left
        // to shut down. After another error the shutdown wakes recvData, and the task then leaves
        // ONLINE.
        if (result.error != EPIPE) {
            s_oLog.logPrintf(BSS::DBG::LEVEL_ERROR,
                             "NetTcpIpClientC::writeData send returned SOCKET_ERROR, (err %s).\n",
                             errText(result.error).text);
            ::shutdown(socket, SHUT_RDWR);
        }
        break;
    }
    int rc = RC_OK;
    // Bytes left unsent are a failure the caller must see.
    if (sent < length) {
        rc = RC_FAILED;
    }
    s_oLog.logPrintf(BSS::DBG::LEVEL_FINE, "%s: Sent %d bytes on %d.\n", "writeData", static_cast<int>(sent),
                     socket);
    BSS::TSK::ScopedLockC guard(m_oLock);
    // Counts what really went out: with 600 of 1000 bytes sent the counter grows by 600, although
    // the call returns RC_FAILED.
    m_ulSentBytes += sent;
    return rc;
}

// Does nothing without a socket, so a repeated call has no effect.
void NetTcpIpClientC::shutdownConnection()
{
    s_oLog.logPrintf(BSS::DBG::LEVEL_FINE, "NetTcpIpClientC::shutdownConnection\n");
    const BSS::OS::SharedFdHandle handle = copySocketHandle();
    if (!handle.isValid()) {
        s_oLog.logPrintf(BSS::DBG::LEVEL_FINE,
                         "NetTcpIpClientC::shutdownConnection - Socket already closed\n");
        return;
    }
    // Wakes other threads that still hold a copy of the handle. A failure, as with a connect that
    // has not completed, is just logged, and the handle is given up all the same.
    if (::shutdown(handle.get(), SHUT_RDWR) != 0) {
        s_oLog.logPrintf(BSS::DBG::LEVEL_FINE,
                         "NetTcpIpClientC::shutdownConnection - shutdown failed (err %s)\n",
                         errText(errno).text);
    } else {
        s_oLog.logPrintf(BSS::DBG::LEVEL_FINE, "NetTcpIpClientC::shutdownConnection - shutdown succeeded\n");
    }
    // The descriptor itself is closed when the last copy goes, which may be one held by a write
    // still in progress.
    setSocketHandle(BSS::OS::SharedFdHandle());
}

} // namespace BSS::NET
