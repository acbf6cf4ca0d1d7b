/*
 * Joins two roles in one object: a guard that holds a received message, and a serializer that
 * fills objects from it. An object's serialize() calls the transfer overloads, which lead to the
 * read methods and from there to the coder. The coder is set apart from the message, by the router
 * once a preamble has been understood.
 */
#pragma once

#include "Mal/Mal_Uti/MAL_UTI_RingBufferLocks.h"
#include "Mal/Mal_Uti/MAL_UTI_Serializer.h"
#include "Sep/SEP_DataCoder.h"

namespace SEP {

// A read guard on one received frame that reads its fields through a coder.
class ReadLockC : public MAL::UTI::RingBufferReadLockC, public MAL::UTI::SerializerI
{
public:
    ReadLockC() = default;
    // Holds a message but has no coder yet, so reads fail until setCoder is called.
    explicit ReadLockC(MAL::UTI::RingBufferC& buffer) : RingBufferReadLockC(buffer) {}
    // Takes over the other guard's message and coder.
    void takeOver(ReadLockC& other);

    // The pointer is not owned: the coder must live as long as reads are made through this guard.
    void setCoder(DataCoderI* coder) { m_poCoder = coder; }
    DataCoderI* getCoder() const { return m_poCoder; }

    // False without a coder or without a message.
    bool readChar(char& value);
    bool readUint8(unsigned char& value);
    bool readUint16(unsigned short& value);
    bool readUint32(unsigned int& value);
    bool readInt8(signed char& value);
    bool readInt16(short& value);
    bool readInt32(int& value);
    bool readBool(bool& value);
    bool readFloat(float& value);
    bool readDouble(double& value);
    bool readBuffer(unsigned char* dest, unsigned int count);
    bool readString(char* dest, unsigned int capacity);

    // Here transfer means reading: the argument is the destination, and the overload is picked by
    // its type.
    bool transfer(char& value) override { return readChar(value); }
    bool transfer(unsigned char& value) override { return readUint8(value); }
    bool transfer(unsigned short& value) override { return readUint16(value); }
    bool transfer(unsigned int& value) override { return readUint32(value); }
    bool transfer(signed char& value) override { return readInt8(value); }
    bool transfer(short& value) override { return readInt16(value); }
    bool transfer(int& value) override { return readInt32(value); }
    bool transfer(bool& value) override { return readBool(value); }
    bool transfer(float& value) override { return readFloat(value); }
    bool transfer(double& value) override { return readDouble(value); }
    // Raw bytes, exactly count of them, whereas the char overload below reads text into a buffer
    // of the given capacity.
    bool transfer(unsigned char* data, unsigned int count) override { return readBuffer(data, count); }
    bool transfer(char* text, unsigned int capacity) override { return readString(text, capacity); }

private:
    bool ready() const { return m_poCoder != nullptr && getBuffer() != nullptr; }

    DataCoderI* m_poCoder = nullptr;
};

} // namespace SEP
