/*
 * Declares the per-link object that owns the binary coder and both semaphores but only points to
 * the buffers, the router and further coders. The destructor still calls both buffers, so they
 * must outlive the handler.
 */
#pragma once

#include "Mal/Mal_Tsk/MAL_TSK_Semaphore.h"
#include "Mal/Mal_Uti/MAL_UTI_RingBuffer.h"
#include "Sep/SEP_BinaryCoder.h"

namespace SEP {

class RouterC;

// One link as the router sees it: its coders and its receive buffer's notifications.
class ConnectionHandlerC : public MAL::UTI::RingBufferReaderI
{
public:
    ConnectionHandlerC(MAL::UTI::RingBufferC& transmit, MAL::UTI::RingBufferC& receive);
    ~ConnectionHandlerC() override;
    // The buffers keep the address of this object and of its semaphores, which a copy would not
    // share.
    ConnectionHandlerC(const ConnectionHandlerC&) = delete;
    ConnectionHandlerC& operator=(const ConnectionHandlerC&) = delete;

    void onNewDataAvailable(unsigned short messageId, unsigned int value) override;

    DataCoderI& getPreInstalledDataCoder() { return m_oBinaryCoder; }
    void installDataCoder(DataCoderI& coder);
    DataCoderI* getDefaultDataCoder() const { return m_poDefaultCoder; }
    bool selectDefaultDataCoder(const DataCoderI& coder);
    void setRouter(RouterC& router);
    RouterC* getRouter() const { return m_poRouter; }

private:
    // Null until setRouter; the first router set stays.
    RouterC* m_poRouter = nullptr;
    MAL::UTI::RingBufferC* m_poTransmit;
    MAL::UTI::RingBufferC* m_poReceive;
    MAL::TSK::SemaphoreC m_oReadSemaphore;
    MAL::TSK::SemaphoreC m_oWriteSemaphore;
    // Head of the coder chain for the handler's whole life.
    BinaryCoderC m_oBinaryCoder;
    DataCoderI* m_poDefaultCoder;
};

} // namespace SEP
