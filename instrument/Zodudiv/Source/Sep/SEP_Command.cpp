#include "Sep/SEP_Command.h"

#include "Bss/Bss_Err/BSS_ERR_ResultCodes.h"
#include "Sep/SEP_ChannelI.h"

namespace SEP {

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
