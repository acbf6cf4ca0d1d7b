#pragma once

#include "Mal/Mal_Tsk/MAL_TSK_Semaphore.h"
#include "Mal/Mal_Uti/MAL_UTI_SingleLinkedList.h"
#include "Sep/SEP_ProtRc.h"
#include "Sep/SEP_Receivable.h"
#include "Sep/SEP_Sendable.h"

#include <atomic>

namespace SEP {

// An outgoing command that waits for its reply.
class CommandC : public SendableC, public MAL::UTI::SingleLinkedNodeC
{
public:
    CommandC(unsigned short messageId, ChannelI& channel, DataCoderI* coder = nullptr);
    ~CommandC() override;

    eMsgType getMessageType() const override { return MSG_TYPE_COMMAND; }
    // 0 sent, 1 failed (sent before, not finalised, not committed, or the id already pending).
    int sendWithoutWaiting();
    ProtRcT waitForReply(unsigned int ms);
    ProtRcT sendAndWait(unsigned int ms);
    void notifyReply()
    {
        m_bReplied.store(true, std::memory_order_release);
        m_oReplySemaphore.signal();
    }
    ReceivedReplyC& getReply() { return m_oReply; }

private:
    ReceivedReplyC m_oReply;
    ChannelI* m_poChannel;
    MAL::TSK::SemaphoreC m_oReplySemaphore;
    // Set before the semaphore is signalled: a waiter that looks for it briefly need not sleep.
    std::atomic<bool> m_bReplied{false};
};

} // namespace SEP
