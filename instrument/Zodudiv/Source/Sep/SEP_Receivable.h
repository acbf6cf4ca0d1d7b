#pragma once

#include "Mal/Mal_Uti/MAL_UTI_RingBuffer.h"
#include "Sep/SEP_ReadLock.h"
#include "Sep/SEP_Sendable.h"

#include <memory>

namespace SEP {

// An incoming frame, held by its read guard; its fields are read on demand.
class ReceivableC : public TransferableC
{
public:
    explicit ReceivableC(unsigned short messageId) : TransferableC(messageId) {}
    ReadLockC& getReadLock() { return m_oReadLock; }
    void setReadLock(ReadLockC& lock) { m_oReadLock.takeOver(lock); }
    // Reads the object from the held message and frees it: usable once.
    bool readAll(MAL::UTI::SerializableI& object);

protected:
    ReadLockC m_oReadLock;
};

class ReceivedEventC : public ReceivableC
{
public:
    using ReceivableC::ReceivableC;
};

// A reply, copied out of the link's receive buffer into storage of its own, so that the link goes on
// while the command's owner reads it.
class ReceivedReplyC : public ReceivableC
{
public:
    using ReceivableC::ReceivableC;
    ~ReceivedReplyC() override;
    // Copies the guard's message, keeps the cursor where the preamble left it, and frees the original.
    bool copyFrom(ReadLockC& lock);

private:
    std::unique_ptr<unsigned char[]> m_pStorage;
    std::unique_ptr<MAL::UTI::RingBufferC> m_pBuffer;
    std::unique_ptr<DataCoderI> m_pCoder;
};

class ReceivedCommandC : public ReceivableC
{
public:
    ReceivedCommandC(unsigned short messageId, ChannelI& channel, DataCoderI& coder)
        : ReceivableC(messageId), m_oReply(messageId, channel, &coder)
    {
    }
    ReplyC& getReply() { return m_oReply; }

private:
    ReplyC m_oReply;
};

} // namespace SEP
