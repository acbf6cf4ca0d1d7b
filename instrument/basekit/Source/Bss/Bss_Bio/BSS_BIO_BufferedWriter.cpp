/*
 * Gathers small writes in a fixed buffer and hands them to the writer when the next piece would
 * not fit or a flush is asked for.
 */
#include "Bss/Bss_Bio/BSS_BIO_BufferedWriter.h"

#include "Bss/Bss_Err/BSS_ERR_ResultCodes.h"

namespace BSS::BIO {

int BufferedWriterC::flushBuffer()
{
    if (m_oBuffer.getLength() == 0) {
        return RC_OK;
    }
    const int rc = m_poWriter->write(m_oBuffer.getData(), m_oBuffer.getLength());
    m_oBuffer.clean();
    return rc;
}

int BufferedWriterC::write(const unsigned char* data, unsigned short length, bool flush)
{
    if (m_poWriter == nullptr) {
        return RC_FAILED;
    }
    int rc = RC_OK;
    // Older bytes go out first, which keeps the order: with size 10 and 8 bytes held, 3 more cause
    // writes of 8 and then 3.
    if (static_cast<unsigned int>(m_oBuffer.getLength()) + length > m_usSize) {
        rc = flushBuffer();
        if (rc == RC_OK && length > 0) {
            rc = m_poWriter->write(data, length);
        }
    } else {
        rc = m_oBuffer.write(data, length);
    }
    if (rc == RC_OK && flush) {
        rc = flushBuffer();
    }
    return rc;
}

} // namespace BSS::BIO
