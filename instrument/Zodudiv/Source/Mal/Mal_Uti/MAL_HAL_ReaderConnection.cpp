#include "Mal/Mal_Uti/MAL_HAL_ReaderConnection.h"

namespace MAL::HAL {

ReaderConnectionC::ReaderConnectionC(BSS::BIO::WriterC& writer, BSS::BIO::ReaderC& reader,
                                     MAL::UTI::RingBufferC& transmit, MAL::UTI::RingBufferC& receive)
    : ConnectionC(transmit, receive), m_oFramer(transmit, receive), m_poWriter(&writer), m_poReader(&reader)
{
}

ReaderConnectionC::~ReaderConnectionC()
{
    m_poReader->detach(static_cast<BSS::BIO::ReadConsumerC*>(this));
}

int ReaderConnectionC::send()
{
    // The stuffed bytes go out in chunks: one write per byte would make the port, and its reader on the
    // far side, take their locks for every byte. The bytes on the wire are the same.
    int result = 0;
    unsigned char chunk[64];
    unsigned short used = 0;
    unsigned char byte = 0;
    for (;;) {
        const bool more = m_oFramer.getNextSendByte(byte);
        if (more) {
            chunk[used++] = byte;
        }
        if (used == sizeof chunk || (!more && used > 0)) {
            const int rc = m_poWriter->write(chunk, used);
            if (rc != 0) {
                result = rc;
            }
            used = 0;
        }
        if (!more) {
            return result;
        }
    }
}

void ReaderConnectionC::procReadData(const unsigned char* data, unsigned short length)
{
    m_oFramer.putRecvBytes(data, length);
}

void ReaderConnectionC::init(BSS::TSK::StartModeT mode)
{
    SysComponentContainerC::init(mode);
    m_poReader->attach(static_cast<BSS::BIO::ReadConsumerC*>(this));
}

void ReaderConnectionC::cleanup(BSS::TSK::StopModeT mode)
{
    SysComponentContainerC::cleanup(mode);
    m_poReader->detach(static_cast<BSS::BIO::ReadConsumerC*>(this));
}

} // namespace MAL::HAL
