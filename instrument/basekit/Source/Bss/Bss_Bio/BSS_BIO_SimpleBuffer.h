#pragma once

namespace BSS::BIO {

// A plain byte buffer of fixed capacity.
class SimpleBufferC
{
public:
    SimpleBufferC() = default;
    explicit SimpleBufferC(unsigned short capacity);
    SimpleBufferC(const unsigned char* data, unsigned short length);
    SimpleBufferC(const SimpleBufferC& other);
    SimpleBufferC& operator=(const SimpleBufferC& other);
    virtual ~SimpleBufferC();

    bool alloc(unsigned short capacity);
    void assign(const SimpleBufferC& other);
    // RC_BUFFER_TOO_SMALL when the bytes do not fit, the contents kept.
    int write(const unsigned char* data, unsigned short length);
    void clean();
    void clear();

    const unsigned char* getData() const { return m_pucBuffer; }
    unsigned short getCapacity() const { return m_usCapacity; }
    unsigned short getLength() const { return m_usLength; }

private:
    unsigned char* m_pucBuffer = nullptr;
    unsigned short m_usCapacity = 0;
    unsigned short m_usLength = 0;
};

} // namespace BSS::BIO
