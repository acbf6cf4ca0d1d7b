#pragma once

#include "Bss/Bss_Bio/BSS_BIO_Reader.h"
#include "Bss/Bss_Bio/BSS_BIO_Writer.h"
#include "Bss/Bss_Tsk/BSS_TSK_SysComponentContainer.h"
#include "Mal/Mal_Uti/MAL_HAL_Connection.h"
#include "Mal/Mal_Uti/MAL_UTI_SerialFramer.h"

namespace MAL::HAL {

// A serial link over a byte-stream port: sends through the port's writer, receives from its reader
// between init and cleanup.
class ReaderConnectionC : public ConnectionC,
                          public BSS::BIO::ReadConsumerC,
                          public BSS::TSK::SysComponentContainerC
{
public:
    ReaderConnectionC(BSS::BIO::WriterC& writer, BSS::BIO::ReaderC& reader, MAL::UTI::RingBufferC& transmit,
                      MAL::UTI::RingBufferC& receive);
    ~ReaderConnectionC() override;

    // Sends one whole message; the last non-zero write result, 0 when all writes succeeded.
    int send() override;
    void procReadData(const unsigned char* data, unsigned short length) override;
    void init(BSS::TSK::StartModeT mode) override;
    void cleanup(BSS::TSK::StopModeT mode) override;

private:
    MAL::UTI::SerialFramerC m_oFramer;
    BSS::BIO::WriterC* m_poWriter;
    BSS::BIO::ReaderC* m_poReader;
};

} // namespace MAL::HAL
