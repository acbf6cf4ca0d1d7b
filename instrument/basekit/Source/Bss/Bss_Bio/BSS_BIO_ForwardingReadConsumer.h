#pragma once

#include "Bss/Bss_Bio/BSS_BIO_ReadConsumer.h"
#include "Bss/Bss_Bio/BSS_BIO_Writer.h"

namespace BSS::BIO {

// Writes every chunk it is given to its writer; the writer's result is dropped.
class ForwardingReadConsumerC : public ReadConsumerC
{
public:
    ~ForwardingReadConsumerC() override { m_poWriter = nullptr; }
    void setWriter(WriterC* writer) { m_poWriter = writer; }
    void procReadData(const unsigned char* data, unsigned short length) override
    {
        if (m_poWriter != nullptr) {
            m_poWriter->write(data, length);
        }
    }

private:
    WriterC* m_poWriter = nullptr;
};

} // namespace BSS::BIO
