/*
 * Writes and reads the binary form of a message. The header goes out in a single write with its
 * CRC and length left zero, fields follow as bare bytes without separators or types, and
 * finalizeMessage fills in the length and then the CRC. Integers, booleans and floating-point
 * values pass through one pair of little-endian helpers. Reading starts with readPreamble, which
 * looks for a start byte backed by a matching CRC. Since nothing in the data describes the fields,
 * the reader must ask for the same types in the same order as the writer.
 */
#include "Sep/SEP_BinaryCoder.h"

#include "Mal/Mal_Uti/MAL_UTI_RingBuffer.h"

#include <cstring>

namespace SEP {

namespace {
constexpr unsigned char c_ucQuote = 0x22;
// Replaces a quote within a string, leaving the real quote free to mark its end.
constexpr unsigned char c_ucQuoteStandIn = 0x1A;
// Shares the flags byte with the message type, which sits in the lowest two bits.
constexpr unsigned char c_ucAddressFlag = 0x80;
} // namespace

// Sends the lowest byte first: 0x1234 with two bytes goes out as 34 12. At most 8 bytes may be
// asked for, the size of the local array, and higher bytes of the value are dropped.
bool BinaryCoderC::writeLittleEndian(unsigned long long value, unsigned int bytes)
{
    unsigned char data[8];
    for (unsigned int i = 0; i < bytes; ++i) {
        data[i] = static_cast<unsigned char>(value >> (8 * i));
    }
    return m_poWriteBuffer->write(data, bytes);
}

// The counterpart of writeLittleEndian, with the same limit of 8 bytes. The value is left alone
// when the read fails.
bool BinaryCoderC::readLittleEndian(unsigned long long& value, unsigned int bytes)
{
    unsigned char data[8];
    if (!m_poReadBuffer->read(data, bytes, true)) {
        return false;
    }
    value = 0;
    for (unsigned int i = 0; i < bytes; ++i) {
        value |= static_cast<unsigned long long>(data[i]) << (8 * i);
    }
    return true;
}

bool BinaryCoderC::writeChar(char value)
{
    return writeLittleEndian(static_cast<unsigned char>(value), 1);
}
bool BinaryCoderC::writeUint8(unsigned char value)
{
    return writeLittleEndian(value, 1);
}
bool BinaryCoderC::writeUint16(unsigned short value)
{
    return writeLittleEndian(value, 2);
}
bool BinaryCoderC::writeUint32(unsigned int value)
{
    return writeLittleEndian(value, 4);
}
bool BinaryCoderC::writeInt8(signed char value)
{
    // Going through the unsigned type of equal width keeps the bit pattern: -1 is sent as FF.
    return writeLittleEndian(static_cast<unsigned char>(value), 1);
}
bool BinaryCoderC::writeInt16(short value)
{
    return writeLittleEndian(static_cast<unsigned short>(value), 2);
}
bool BinaryCoderC::writeInt32(int value)
{
    return writeLittleEndian(static_cast<unsigned int>(value), 4);
}
bool BinaryCoderC::writeBool(bool value)
{
    return writeLittleEndian(value ? 1 : 0, 1);
}
bool BinaryCoderC::writeFloat(float value)
{
    unsigned int bits;
    // Copies the bit pattern rather than converting the number, so 1.0 is sent as 00 00 80 3F.
    std::memcpy(&bits, &value, sizeof bits);
    return writeLittleEndian(bits, 4);
}
bool BinaryCoderC::writeDouble(double value)
{
    unsigned long long bits;
    std::memcpy(&bits, &value, sizeof bits);
    return writeLittleEndian(bits, 8);
}
// The count is not sent; the reader has to pass the same one to readBuffer.
bool BinaryCoderC::writeBuffer(const unsigned char* data, unsigned int count)
{
    return m_poWriteBuffer->write(data, count);
}

// The text goes out between quotes and without a terminator, so an empty text takes two bytes. A
// null text marks the write as invalid.
bool BinaryCoderC::writeString(const char* text)
{
    if (text == nullptr) {
        return m_poWriteBuffer->updateWriteValid(false);
    }
    bool ok = m_poWriteBuffer->write(&c_ucQuote, 1);
    for (const char* p = text; ok && *p != '\0'; ++p) {
        const unsigned char byte =
            static_cast<unsigned char>(*p) == c_ucQuote ? c_ucQuoteStandIn : static_cast<unsigned char>(*p);
        ok = m_poWriteBuffer->write(&byte, 1);
    }
    return ok && m_poWriteBuffer->write(&c_ucQuote, 1);
}

// The type and the addresses are checked before anything is written, so a refusal leaves the
// buffer as it was. Addresses must be both valid or both invalid. An addressed reply gets the
// flags 0x82, a plain one 0x02.
bool BinaryCoderC::writePreamble(unsigned short messageId, eMsgType type, const AddressC& source,
                                 const AddressC& destination)
{
    unsigned char flags;
    switch (type) {
    case MSG_TYPE_COMMAND:
        flags = 0;
        break;
    case MSG_TYPE_EVENT:
        flags = 1;
        break;
    case MSG_TYPE_REPLY:
        flags = 2;
        break;
    default:
        return false;
    }
    const bool addressed = source.isValid() || destination.isValid();
    if (addressed && !(source.isValid() && destination.isValid())) {
        return false;
    }
    // Start byte, room for the CRC and the length, flags, the address block, the id: one write.
    unsigned char head[12] = {c_ucStartByte, 0, 0, 0, 0, flags};
    // The six fixed bytes are in place; four address bytes and two id bytes bring the header to 12
    // at most, the size of the array.
    unsigned int size = 6;
    if (addressed) {
        head[5] = static_cast<unsigned char>(flags | c_ucAddressFlag);
        head[size++] = destination.getNodeId();
        head[size++] = destination.getChannelId();
        head[size++] = source.getNodeId();
        head[size++] = source.getChannelId();
    }
    head[size++] = static_cast<unsigned char>(messageId & 0xFF);
    head[size++] = static_cast<unsigned char>(messageId >> 8);
    return m_poWriteBuffer->write(head, size);
}

// To be called once, after the last field. The length counts the whole frame, header included, and
// has to fit into 16 bits, so a frame above 65535 bytes is marked invalid.
bool BinaryCoderC::finalizeMessage()
{
    const int written = m_poWriteBuffer->getWriteMsgLen();
    if (written < 0 || written > 0xFFFF) {
        return m_poWriteBuffer->updateWriteValid(false);
    }
    const unsigned char length[2] = {static_cast<unsigned char>(written & 0xFF),
                                     static_cast<unsigned char>(written >> 8)};
    // The length sits at offset 3 and goes in before the checksum is taken; in the other order the
    // sum would be formed over the two zeros, and the receiver would not get the same result. A
    // length of 300 is stored as 2C 01.
    if (!m_poWriteBuffer->inject(length, 2, 3, false)) {
        return false;
    }
    const unsigned short crc = m_poWriteBuffer->calcWriteCheckSum(1, 2);
    const unsigned char crcBytes[2] = {static_cast<unsigned char>(crc & 0xFF),
                                       static_cast<unsigned char>(crc >> 8)};
    return m_poWriteBuffer->inject(crcBytes, 2, 1, false);
}

// The start byte may also turn up inside other data, so each one found is only a candidate until
// its CRC matches. After a mismatch the search resumes one byte further on. Once a CRC has
// matched, a later failure ends the call with no further search.
bool BinaryCoderC::readPreamble(eMsgType& type, unsigned short& messageId, AddressC& source,
                                AddressC& destination)
{
    MAL::UTI::RingBufferC& in = *m_poReadBuffer;
    unsigned int scan = 0;
    for (;;) {
        in.restartReading(scan);
        unsigned char byte = 0;
        bool found = false;
        while (in.read(&byte, 1, true)) {
            if (byte == c_ucStartByte) {
                found = true;
                break;
            }
            // Counted only for bytes that do not match, so scan is the offset of the start byte
            // itself, from which the checksum is formed.
            ++scan;
        }
        if (!found) {
            return false;
        }
        const unsigned short computed = in.calcReadCheckSum(1, 2, scan);
        unsigned long long stored = 0;
        if (!readLittleEndian(stored, 2)) {
            return false;
        }
        if (stored == computed) {
            break;
        }
        ++scan;
    }
    unsigned long long length = 0;
    unsigned char flags = 0;
    if (!readLittleEndian(length, 2) || !readUint8(flags)) {
        return false;
    }
    // Only the two type bits are looked at, and their value 3 is refused. The flags 0x81 mean an
    // event with addresses.
    switch (flags & 0x03) {
    case 0:
        type = MSG_TYPE_COMMAND;
        break;
    case 1:
        type = MSG_TYPE_EVENT;
        break;
    case 2:
        type = MSG_TYPE_REPLY;
        break;
    default:
        return false;
    }
    // Without the flag both addresses keep what the caller put in.
    if ((flags & c_ucAddressFlag) != 0) {
        unsigned char block[4];
        if (!in.read(block, 4, true)) {
            return false;
        }
        destination = AddressC(block[0], block[1]);
        source = AddressC(block[2], block[3]);
    }
    return readUint16(messageId);
}

bool BinaryCoderC::readChar(char& value)
{
    unsigned long long v;
    if (!readLittleEndian(v, 1)) {
        return false;
    }
    value = static_cast<char>(v);
    return true;
}
bool BinaryCoderC::readUint8(unsigned char& value)
{
    unsigned long long v;
    if (!readLittleEndian(v, 1)) {
        return false;
    }
    value = static_cast<unsigned char>(v);
    return true;
}
bool BinaryCoderC::readUint16(unsigned short& value)
{
    unsigned long long v;
    if (!readLittleEndian(v, 2)) {
        return false;
    }
    value = static_cast<unsigned short>(v);
    return true;
}
bool BinaryCoderC::readUint32(unsigned int& value)
{
    unsigned long long v;
    if (!readLittleEndian(v, 4)) {
        return false;
    }
    value = static_cast<unsigned int>(v);
    return true;
}
bool BinaryCoderC::readInt8(signed char& value)
{
    unsigned char v;
    if (!readUint8(v)) {
        return false;
    }
    // Restores the sign from the bit pattern: FF is read as 255 and becomes -1.
    value = static_cast<signed char>(v);
    return true;
}
bool BinaryCoderC::readInt16(short& value)
{
    unsigned short v;
    if (!readUint16(v)) {
        return false;
    }
    value = static_cast<short>(v);
    return true;
}
bool BinaryCoderC::readInt32(int& value)
{
    unsigned int v;
    if (!readUint32(v)) {
        return false;
    }
    value = static_cast<int>(v);
    return true;
}
bool BinaryCoderC::readBool(bool& value)
{
    unsigned char v;
    if (!readUint8(v)) {
        return false;
    }
    // A byte other than 1 is accepted as true as well, provided it is not 0.
    value = v != 0;
    return true;
}
bool BinaryCoderC::readFloat(float& value)
{
    unsigned int bits;
    if (!readUint32(bits)) {
        return false;
    }
    std::memcpy(&value, &bits, sizeof value);
    return true;
}
bool BinaryCoderC::readDouble(double& value)
{
    unsigned long long bits;
    if (!readLittleEndian(bits, 8)) {
        return false;
    }
    std::memcpy(&value, &bits, sizeof value);
    return true;
}
bool BinaryCoderC::readBuffer(unsigned char* dest, unsigned int count)
{
    return m_poReadBuffer->read(dest, count, true);
}

// The capacity counts the terminator. A missing opening quote, a missing closing quote or a text
// that is too long gives false with the read position back at the start, though dest may have been
// partly filled.
bool BinaryCoderC::readString(char* dest, unsigned int capacity)
{
    MAL::UTI::RingBufferC& in = *m_poReadBuffer;
    unsigned char byte = 0;
    if (dest == nullptr || capacity == 0 || !in.read(&byte, 1, false) || byte != c_ucQuote) {
        return false;
    }
    // Scan first so that a failed read consumes nothing.
    const unsigned int start = in.getReadOffset();
    in.incrementReadIndex(1);
    unsigned int stored = 0;
    while (in.read(&byte, 1, true)) {
        if (byte == c_ucQuote) {
            dest[stored] = '\0';
            return true;
        }
        // Comes after the test for the closing quote, so capacity - 1 characters still fit.
        if (stored + 1 >= capacity) {
            break;
        }
        dest[stored++] = static_cast<char>(byte == c_ucQuoteStandIn ? c_ucQuote : byte);
    }
    in.restartReading(start);
    return false;
}

} // namespace SEP
