#include "Sep/SEP_Command.h"

#include "Bss/Bss_Err/BSS_ERR_ResultCodes.h"
#include "Bss/Bss_Tsk/BSS_TSK_CpuRelax.h"
#include "Sep/SEP_ChannelI.h"

#include <chrono>
#include <thread>

namespace SEP {

namespace {

// A reply over an in-process or fast link comes within tens of microseconds: looking for it that long
// spares the waiter its sleep and the replying thread a wake-up.
constexpr auto c_oReplyLook = std::chrono::microseconds(30);

void awaitReplyBriefly(const std::atomic<bool>& replied, unsigned int ms)
{
    static const bool multiCore = std::thread::hardware_concurrency() > 1;
    if (!multiCore || ms == 0) {
        return;
    }
    const auto until = std::chrono::steady_clock::now() + c_oReplyLook;
    do {
        for (int i = 0; i < 16; ++i) {
            if (replied.load(std::memory_order_acquire)) {
                return;
            }
            BSS::TSK::cpuRelax();
        }
        // On a busy machine the replying threads may need this core.
        std::this_thread::yield();
    } while (std::chrono::steady_clock::now() < until);
}

} // namespace

CommandC::CommandC(unsigned short messageId, ChannelI& channel, DataCoderI* coder)
    : SendableC(messageId, channel, coder), m_oReply(messageId), m_poChannel(&channel)
{
}

CommandC::~CommandC()
{
    // Off the pending list first: a late reply is then dropped, never copied into a dying command.
    m_poChannel->removeCommand(*this);
}

int CommandC::sendWithoutWaiting()
{
    if (m_bSent) {
        return 1;
    }
    m_bSent = true;
    if (!finalizeMessage()) {
        abandon();
        return 1;
    }
    const int rc = m_poChannel->sendCommandWithoutWaiting(*this, getWriteLock());
    if (rc != RC_OK) {
        abandon(); // a duplicate id: the frame must not go out later
        return 1;
    }
    return 0;
}

ProtRcT CommandC::waitForReply(unsigned int ms)
{
    awaitReplyBriefly(m_bReplied, ms);
    return m_oReplySemaphore.wait(ms) ? SepOk : SepTimeout;
}

ProtRcT CommandC::sendAndWait(unsigned int ms)
{
    if (sendWithoutWaiting() != 0) {
        return SepSendFailed;
    }
    return waitForReply(ms);
}

} // namespace SEP
