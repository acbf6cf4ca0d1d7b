/*
 * Builds an outgoing frame field by field in the transmit buffer, then sends or withdraws it. The
 * first write, or the finalising of a message without fields, takes the write lock and writes the
 * preamble; later fields go straight to the coder. Sending finalises and commits the frame, with
 * one attempt per message.
 */
#include "Sep/SEP_Sendable.h"

#include "Bss/Bss_Err/BSS_ERR_Sys.h"
#include "Sep/SEP_ChannelI.h"

namespace SEP {

// Both addresses are fixed here, so a router set on the channel later does not change this
// message. A missing coder shows only at the first write.
SendableC::SendableC(unsigned short messageId, ChannelI& channel, DataCoderI* coder)
    : TransferableC(messageId), m_poCoder(coder != nullptr ? coder : channel.getDefaultDataCoder()),
      m_oSource(channel.getSourceAddress()), m_oDestination(channel.getDestinationAddress())
{
}

SendableC::~SendableC()
{
    abandon();
}

void SendableC::abandon()
{
    // The rollback has to come before endWriting, which would otherwise commit the fragment.
    if (MAL::UTI::RingBufferC* buffer = m_oWriteLock.getBuffer()) {
        buffer->rollBack();
        m_oWriteLock.endWriting();
    }
}

bool SendableC::commit()
{
    return m_oWriteLock.endWriting();
}

bool SendableC::checkPacketStart()
{
    if (m_poCoder == nullptr) {
        SYS_Assert("dataCoder", 0, 0, "Zodudiv/Source/Sep/SEP_Sendable", 147);
        return false;
    }
    if (m_bPreambleWritten) {
        return true;
    }
    // A local guard until the preamble is complete, so that the early returns do not leave the
    // link locked by this message.
    MAL::UTI::RingBufferWriteLockC guard(m_poCoder->getWriteBuffer());
    if (!guard.isStarted()) {
        guard.getBuffer()->rollBack();
        return false;
    }
    if (!m_poCoder->writePreamble(getMessageId(), getMessageType(), m_oSource, m_oDestination)) {
        guard.getBuffer()->rollBack(); // a fragment never goes out
        return false;
    }
    // Kept in the member because the lock must last over the field writes that follow, until
    // commit or abandon.
    m_oWriteLock = guard;
    m_bPreambleWritten = true;
    return true;
}

bool SendableC::writeChar(char value)
{
    return checkPacketStart() && m_poCoder->writeChar(value);
}
bool SendableC::writeUint8(unsigned char value)
{
    return checkPacketStart() && m_poCoder->writeUint8(value);
}
bool SendableC::writeUint16(unsigned short value)
{
    return checkPacketStart() && m_poCoder->writeUint16(value);
}
bool SendableC::writeUint32(unsigned int value)
{
    return checkPacketStart() && m_poCoder->writeUint32(value);
}
bool SendableC::writeInt8(signed char value)
{
    return checkPacketStart() && m_poCoder->writeInt8(value);
}
bool SendableC::writeInt16(short value)
{
    return checkPacketStart() && m_poCoder->writeInt16(value);
}
bool SendableC::writeInt32(int value)
{
    return checkPacketStart() && m_poCoder->writeInt32(value);
}
bool SendableC::writeBool(bool value)
{
    return checkPacketStart() && m_poCoder->writeBool(value);
}
bool SendableC::writeFloat(float value)
{
    return checkPacketStart() && m_poCoder->writeFloat(value);
}
bool SendableC::writeDouble(double value)
{
    return checkPacketStart() && m_poCoder->writeDouble(value);
}
bool SendableC::writeBuffer(const unsigned char* data, unsigned int count)
{
    return checkPacketStart() && m_poCoder->writeBuffer(data, count);
}
bool SendableC::writeString(const char* text)
{
    return checkPacketStart() && m_poCoder->writeString(text);
}
bool SendableC::finalizeMessage()
{
    // Starts the frame if no field did, so an empty message still goes out with its preamble.
    return checkPacketStart() && m_poCoder->finalizeMessage();
}

int EventC::send()
{
    if (m_bSent) {
        return 1;
    }
    // Set before anything can fail: a second call returns 1 and writes nothing more.
    m_bSent = true;
    if (!finalizeMessage()) {
        abandon();
        return 1;
    }
    return commit() ? 0 : 1;
}

int ReplyC::send()
{
    if (m_bSent) {
        return 1;
    }
    m_bSent = true;
    if (!finalizeMessage()) {
        abandon();
        return 1;
    }
    return commit() ? 0 : 1;
}

} // namespace SEP
