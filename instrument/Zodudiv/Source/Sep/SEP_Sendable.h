#pragma once

#include "Mal/Mal_Uti/MAL_UTI_RingBufferLocks.h"
#include "Mal/Mal_Uti/MAL_UTI_Serializer.h"
#include "Mal/Mal_Uti/MAL_UTI_Uncopyable.h"
#include "Sep/SEP_DataCoder.h"

namespace SEP {

class ChannelI;

class TransferableC : private MAL::UTI::UncopyableC
{
public:
    explicit TransferableC(unsigned short messageId) : m_usMessageId(messageId) {}
    virtual ~TransferableC() = default;
    unsigned short getMessageId() const { return m_usMessageId; }

private:
    unsigned short m_usMessageId;
};

// An outgoing frame whose fields go straight into the transmit buffer. Once started it holds the link's
// write semaphore; a frame goes out only through a send: one that is abandoned (failed, or destroyed
// unsent) is rolled back and the semaphore given back at once.
class SendableC : public TransferableC, public MAL::UTI::SerializerI
{
public:
    SendableC(unsigned short messageId, ChannelI& channel, DataCoderI* coder);
    ~SendableC() override;

    virtual eMsgType getMessageType() const = 0;

    bool writeChar(char value);
    bool writeUint8(unsigned char value);
    bool writeUint16(unsigned short value);
    bool writeUint32(unsigned int value);
    bool writeInt8(signed char value);
    bool writeInt16(short value);
    bool writeInt32(int value);
    bool writeBool(bool value);
    bool writeFloat(float value);
    bool writeDouble(double value);
    bool writeBuffer(const unsigned char* data, unsigned int count);
    bool writeString(const char* text);
    bool finalizeMessage();

    bool transfer(char& value) override { return writeChar(value); }
    bool transfer(unsigned char& value) override { return writeUint8(value); }
    bool transfer(unsigned short& value) override { return writeUint16(value); }
    bool transfer(unsigned int& value) override { return writeUint32(value); }
    bool transfer(signed char& value) override { return writeInt8(value); }
    bool transfer(short& value) override { return writeInt16(value); }
    bool transfer(int& value) override { return writeInt32(value); }
    bool transfer(bool& value) override { return writeBool(value); }
    bool transfer(float& value) override { return writeFloat(value); }
    bool transfer(double& value) override { return writeDouble(value); }
    bool transfer(unsigned char* data, unsigned int count) override { return writeBuffer(data, count); }
    bool transfer(char* text, unsigned int) override { return writeString(text); }

    const AddressC& getSourceAddress() const { return m_oSource; }
    const AddressC& getDestinationAddress() const { return m_oDestination; }
    DataCoderI* getCoder() const { return m_poCoder; }

protected:
    bool checkPacketStart();
    // Rolls the frame back and gives the link's write semaphore back.
    void abandon();
    // Commits the finished frame; false when it failed.
    bool commit();
    MAL::UTI::RingBufferWriteLockC& getWriteLock() { return m_oWriteLock; }

    bool m_bSent = false;

private:
    MAL::UTI::RingBufferWriteLockC m_oWriteLock;
    bool m_bPreambleWritten = false;
    DataCoderI* m_poCoder;
    AddressC m_oSource;
    AddressC m_oDestination;
};

// An outgoing event.
class EventC : public SendableC
{
public:
    EventC(unsigned short messageId, ChannelI& channel, DataCoderI* coder = nullptr)
        : SendableC(messageId, channel, coder)
    {
    }
    eMsgType getMessageType() const override { return MSG_TYPE_EVENT; }
    // 0 sent, 1 failed.
    int send();
};

// The answer to a received command.
class ReplyC : public SendableC
{
public:
    ReplyC(unsigned short messageId, ChannelI& channel, DataCoderI* coder = nullptr)
        : SendableC(messageId, channel, coder)
    {
    }
    eMsgType getMessageType() const override { return MSG_TYPE_REPLY; }
    // 0 sent, 1 failed.
    int send();
};

} // namespace SEP
