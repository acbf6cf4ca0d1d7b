#pragma once

#include "Sep/SEP_DataCoder.h"

namespace SEP {

// The text frame: "S", the type letter, the decimal id, an optional "@" address block, "," and four CRC
// digits, ":", then the fields separated by ",". The CRC is optional on receipt.
class AsciiCoderC : public DataCoderI
{
public:
    AsciiCoderC(MAL::UTI::RingBufferC& transmit, MAL::UTI::RingBufferC& receive)
        : DataCoderI(transmit, receive)
    {
    }

    bool writeChar(char value) override;
    bool writeUint8(unsigned char value) override { return writeUint32(value); }
    bool writeUint16(unsigned short value) override { return writeUint32(value); }
    bool writeUint32(unsigned int value) override;
    bool writeInt8(signed char value) override { return writeInt32(value); }
    bool writeInt16(short value) override { return writeInt32(value); }
    bool writeInt32(int value) override;
    bool writeBool(bool value) override { return writeUint32(value ? 1 : 0); }
    // Fails the field, and so the frame, when the fixed-point text does not fit or is not a number.
    bool writeFloat(float value) override;
    bool writeDouble(double value) override;
    bool writeBuffer(const unsigned char* data, unsigned int count) override;
    bool writeString(const char* text) override;
    bool writePreamble(unsigned short messageId, eMsgType type, const AddressC& source,
                       const AddressC& destination) override;
    bool finalizeMessage() override;

    bool readPreamble(eMsgType& type, unsigned short& messageId, AddressC& source,
                      AddressC& destination) override;
    std::unique_ptr<DataCoderI> createReader(MAL::UTI::RingBufferC& receive) const override
    {
        return std::make_unique<AsciiCoderC>(receive, receive);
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
    bool writeText(const char* text);
    bool writeDelimiter();
    void consumeDelimiter();
    bool peek(char& c);
    bool readMessageType(eMsgType& type);
    bool readAddress(AddressC& source, AddressC& destination);
    bool readAndCheckCrc(unsigned int fromOffset);
    // Consumes up to limit characters for which accept holds.
    unsigned int readToken(char* out, unsigned int limit, bool (*accept)(char));

    bool m_bDelimiterDue = false;
    unsigned int m_uiCrcPosition = 0;
};

} // namespace SEP
