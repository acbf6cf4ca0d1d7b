#pragma once

#include "Sep/SEP_Address.h"
#include "Sep/SEP_MsgType.h"

#include <atomic>
#include <memory>

namespace MAL::UTI {
class RingBufferC;
}

namespace SEP {

// Appends the fields of one frame to the open message of a transmit buffer.
class DataWriterI
{
public:
    virtual ~DataWriterI() = default;
    virtual bool writeChar(char value) = 0;
    virtual bool writeUint8(unsigned char value) = 0;
    virtual bool writeUint16(unsigned short value) = 0;
    virtual bool writeUint32(unsigned int value) = 0;
    virtual bool writeInt8(signed char value) = 0;
    virtual bool writeInt16(short value) = 0;
    virtual bool writeInt32(int value) = 0;
    virtual bool writeBool(bool value) = 0;
    virtual bool writeFloat(float value) = 0;
    virtual bool writeDouble(double value) = 0;
    virtual bool writeBuffer(const unsigned char* data, unsigned int count) = 0;
    virtual bool writeString(const char* text) = 0;
    virtual bool writePreamble(unsigned short messageId, eMsgType type, const AddressC& source,
                               const AddressC& destination) = 0;
    virtual bool finalizeMessage() = 0;
};

// Reads the fields of one frame at the read cursor of a receive buffer's current message.
class DataReaderI
{
public:
    virtual ~DataReaderI() = default;
    virtual bool readChar(char& value) = 0;
    virtual bool readUint8(unsigned char& value) = 0;
    virtual bool readUint16(unsigned short& value) = 0;
    virtual bool readUint32(unsigned int& value) = 0;
    virtual bool readInt8(signed char& value) = 0;
    virtual bool readInt16(short& value) = 0;
    virtual bool readInt32(int& value) = 0;
    virtual bool readBool(bool& value) = 0;
    virtual bool readFloat(float& value) = 0;
    virtual bool readDouble(double& value) = 0;
    virtual bool readBuffer(unsigned char* dest, unsigned int count) = 0;
    virtual bool readString(char* dest, unsigned int capacity) = 0;
};

// A frame format over a (transmit, receive) buffer pair; coders chain in a connection handler.
class DataCoderI : public DataWriterI, public DataReaderI
{
public:
    DataCoderI(MAL::UTI::RingBufferC& transmit, MAL::UTI::RingBufferC& receive)
        : m_poWriteBuffer(&transmit), m_poReadBuffer(&receive)
    {
    }
    DataCoderI(const DataCoderI&) = delete;
    DataCoderI& operator=(const DataCoderI&) = delete;

    virtual bool readPreamble(eMsgType& type, unsigned short& messageId, AddressC& source,
                              AddressC& destination) = 0;

    // A coder of the same format that reads from another buffer (a reply copied out of the link).
    virtual std::unique_ptr<DataCoderI> createReader(MAL::UTI::RingBufferC& receive) const = 0;

    DataCoderI* getNextCoder() const { return m_poNextCoder; }
    void setNextCoder(DataCoderI* next) { m_poNextCoder = next; }
    MAL::UTI::RingBufferC& getWriteBuffer() const { return *m_poWriteBuffer; }
    MAL::UTI::RingBufferC& getReadBuffer() const { return *m_poReadBuffer; }

    // Held by a router with a command task while a handling job for the link this chain heads waits, so
    // that each link has at most one such job queued and no link waits on another's.
    std::atomic<bool>& handlingJobQueued() { return m_bHandlingJobQueued; }

protected:
    MAL::UTI::RingBufferC* m_poWriteBuffer;
    MAL::UTI::RingBufferC* m_poReadBuffer;
    DataCoderI* m_poNextCoder = nullptr;

private:
    std::atomic<bool> m_bHandlingJobQueued{false};
};

} // namespace SEP
