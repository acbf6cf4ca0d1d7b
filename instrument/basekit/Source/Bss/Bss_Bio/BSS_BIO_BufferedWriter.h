#pragma once

#include "Bss/Bss_Bio/BSS_BIO_SimpleBuffer.h"
#include "Bss/Bss_Bio/BSS_BIO_Writer.h"

namespace BSS::BIO {

// Collects small writes and passes them on in larger pieces.
class BufferedWriterC
{
public:
    BufferedWriterC(WriterC* writer, unsigned short size)
        : m_poWriter(writer), m_usSize(size), m_oBuffer(size)
    {
    }

    // RC_OK when the bytes were taken (buffered or written); otherwise the writer's failure code;
    // RC_FAILED without a writer. With flush the buffer is written out.
    int write(const unsigned char* data, unsigned short length, bool flush);

private:
    int flushBuffer();

    WriterC* m_poWriter;
    unsigned short m_usSize;
    SimpleBufferC m_oBuffer;
};

} // namespace BSS::BIO
