/*
 * Ties a link to its transmit buffer and serialises the sends that the buffer's notifications
 * trigger.
 */
#include "Mal/Mal_Uti/MAL_HAL_Connection.h"

#include "MAL_TSK_Mutex.h"

namespace MAL::HAL {

ConnectionC::ConnectionC(MAL::UTI::RingBufferC& transmit, MAL::UTI::RingBufferC& receive)
    : m_poTransmit(&transmit), m_poReceive(&receive)
{
    // Registered before the derived class is built, so nothing may be committed until construction
    // ends: send() is still pure here.
    transmit.setRingBufferReader(this);
}

void ConnectionC::onNewDataAvailable(unsigned short, unsigned int)
{
    MAL::TSK::MutexGuardC guard(m_oMutex);
    send();
}

} // namespace MAL::HAL
