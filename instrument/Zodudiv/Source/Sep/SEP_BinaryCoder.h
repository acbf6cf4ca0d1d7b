/*
 * Declares the coder that turns messages into compact binary frames and back. A message is written
 * as preamble, fields and finalizeMessage, and read as preamble followed by the same sequence of
 * fields.
 */
#pragma once

#include "Sep/SEP_DataCoder.h"

namespace SEP {

// The binary frame: 0xD3, CRC-16/ARC, whole-frame length, flags, optional addresses, message id, then
// the fields little-endian without tags.
class BinaryCoderC : public DataCoderI
{
public:
    // Not reserved for this purpose: the value can occur in field data too, which is why a reader
    // confirms it with the CRC.
    static constexpr unsigned char c_ucStartByte = 0xD3;

    BinaryCoderC(MAL::UTI::RingBufferC& transmit, MAL::UTI::RingBufferC& receive)
        : DataCoderI(transmit, receive)
    {
    }

    bool writeChar(char value) override;
    bool writeUint8(unsigned char value) override;
    bool writeUint16(unsigned short value) override;
    bool writeUint32(unsigned int value) override;
    bool writeInt8(signed char value) override;
    bool writeInt16(short value) override;
    bool writeInt32(int value) override;
    bool writeBool(bool value) override;
    bool writeFloat(float value) override;
    bool writeDouble(double value) override;
    // Neither this nor readBuffer handles a count in the frame; both sides have to agree on it.
    bool writeBuffer(const unsigned char* data, unsigned int count) override;
    bool writeString(const char* text) override;
    bool writePreamble(unsigned short messageId, eMsgType type, const AddressC& source,
                       const AddressC& destination) override;
    // Fills in the length and the CRC, so fields added afterwards would not be covered.
    bool finalizeMessage() override;

    // Both addresses are left unchanged when the frame carries none.
    bool readPreamble(eMsgType& type, unsigned short& messageId, AddressC& source,
                      AddressC& destination) override;
    // The new reader belongs to the caller. It gets the receive buffer in both roles, as the
    // constructor asks for two, so writing through it would go into that same buffer.
    std::unique_ptr<DataCoderI> createReader(MAL::UTI::RingBufferC& receive) const override
    {
        return std::make_unique<BinaryCoderC>(receive, receive);
    }

    bool readChar(char& value) override;
    bool readUint8(unsigned char& value) override;
    bool readUint16(unsigned short& value) override;
    bool readUint32(unsigned int& value) override;
    bool readInt8(signed char& value) override;
    bool readInt16(short& value) override;
    bool readInt32(int& value) override;
    bool readBool(bool& value) override;
    bool readFloat(float& value) override;
    bool readDouble(double& value) override;
    bool readBuffer(unsigned char* dest, unsigned int count) override;
    bool readString(char* dest, unsigned int capacity) override;

private:
    // For both helpers the number of bytes may not exceed 8.
    bool writeLittleEndian(unsigned long long value, unsigned int bytes);
    bool readLittleEndian(unsigned long long& value, unsigned int bytes);
};

} // namespace SEP
