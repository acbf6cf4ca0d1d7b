#pragma once

namespace BSS::TSK {

// An owned block of bytes; copies copy the bytes.
class BlopC
{
public:
    BlopC() = default;
    BlopC(const BlopC& other);
    BlopC& operator=(const BlopC& other);
    virtual ~BlopC();

    // Replaces the block with a copy of length bytes; no block for a length of 0 or less.
    void setData(const unsigned char* data, int length);
    const unsigned char* getData() const { return m_pData; }
    int getLength() const { return m_iLength; }

private:
    unsigned char* m_pData = nullptr;
    int m_iLength = 0;
};

} // namespace BSS::TSK
