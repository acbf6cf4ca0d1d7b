#pragma once

#include "Mal/Mal_Tsk/MAL_TSK_TimedMutex.h"
#include "Mal/Mal_Uti/MAL_UTI_RingBuffer.h"

namespace MAL::HAL {

// A link between a transmit and a receive buffer: the transmit buffer's reader, so that every committed
// message leads to exactly one send(), under the link mutex. It does not detach from the buffer: owners
// destroy a link only after its buffer stops committing.
class ConnectionC : public MAL::UTI::RingBufferReaderI
{
public:
    ConnectionC(MAL::UTI::RingBufferC& transmit, MAL::UTI::RingBufferC& receive);
    ~ConnectionC() override = default;
    ConnectionC(const ConnectionC&) = delete;
    ConnectionC& operator=(const ConnectionC&) = delete;

    void onNewDataAvailable(unsigned short messageId, unsigned int value) override;
    virtual int send() = 0;

protected:
    MAL::UTI::RingBufferC* m_poTransmit;
    MAL::UTI::RingBufferC* m_poReceive;
    MAL::TSK::MutexC m_oMutex;
};

} // namespace MAL::HAL
