#pragma once

#include "Bss/Bss_Bio/BSS_BIO_ReadConsumer.h"
#include "Bss/Bss_Bio/BSS_BIO_ReadLimits.h"

namespace BSS::BIO {

// Accumulates received bytes until a decode is due (count limit, trigger byte, a trigger two bytes before
// the end, or a full buffer) and lets the derived class decode from the front.
class DecoderC : public ReadConsumerC
{
public:
    explicit DecoderC(unsigned short capacity);
    ~DecoderC() override;
    DecoderC(const DecoderC&) = delete;
    DecoderC& operator=(const DecoderC&) = delete;

    void procReadData(const unsigned char* data, unsigned short length) override;
    void reset() override { m_usUsed = 0; }
    // Answers how many bytes from the front were consumed.
    virtual unsigned short decode(const unsigned char* buffer, unsigned short length) = 0;

    unsigned short getUsed() const { return m_usUsed; }

protected:
    ReadLimitsC m_oLimits;

private:
    bool decodeDue(unsigned short taken);
    void runDecode();

    unsigned short m_usCapacity;
    unsigned char* m_pucBuffer;
    unsigned short m_usUsed = 0;
};

} // namespace BSS::BIO
