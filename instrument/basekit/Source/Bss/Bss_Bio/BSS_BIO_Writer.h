#pragma once

namespace BSS::BIO {

// The sink end of a byte stream.
class WriterC
{
public:
    virtual ~WriterC() = default;
    virtual int write(const unsigned char* data, unsigned short length) = 0;
    virtual void discardWr() {}
    virtual void announceExclusiveLock(bool) {}
};

} // namespace BSS::BIO
