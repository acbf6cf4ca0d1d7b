/*
 * Passes each typed read on to the frame's coder, which decodes at the buffer's read cursor, so
 * fields must be read in the order they were written. Each read first asks ready(), and without a
 * coder or a message it returns false and leaves the caller's value as it was.
 */
#include "Sep/SEP_ReadLock.h"

namespace SEP {

void ReadLockC::takeOver(ReadLockC& other)
{
    if (&other == this) {
        return;
    }
    // The base class takes the message; the coder must come along, because ready() needs both and
    // the frame can only be read in its own format.
    RingBufferReadLockC::operator=(other);
    m_poCoder = other.m_poCoder;
}

bool ReadLockC::readChar(char& value)
{
    return ready() && m_poCoder->readChar(value);
}
bool ReadLockC::readUint8(unsigned char& value)
{
    return ready() && m_poCoder->readUint8(value);
}
bool ReadLockC::readUint16(unsigned short& value)
{
    return ready() && m_poCoder->readUint16(value);
}
bool ReadLockC::readUint32(unsigned int& value)
{
    return ready() && m_poCoder->readUint32(value);
}
bool ReadLockC::readInt8(signed char& value)
{
    return ready() && m_poCoder->readInt8(value);
}
bool ReadLockC::readInt16(short& value)
{
    return ready() && m_poCoder->readInt16(value);
}
bool ReadLockC::readInt32(int& value)
{
    return ready() && m_poCoder->readInt32(value);
}
bool ReadLockC::readBool(bool& value)
{
    return ready() && m_poCoder->readBool(value);
}
bool ReadLockC::readFloat(float& value)
{
    return ready() && m_poCoder->readFloat(value);
}
bool ReadLockC::readDouble(double& value)
{
    return ready() && m_poCoder->readDouble(value);
}
bool ReadLockC::readBuffer(unsigned char* dest, unsigned int count)
{
    return ready() && m_poCoder->readBuffer(dest, count);
}
bool ReadLockC::readString(char* dest, unsigned int capacity)
{
    return ready() && m_poCoder->readString(dest, capacity);
}

} // namespace SEP
