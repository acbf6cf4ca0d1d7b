#pragma once

#include "Mal/Mal_Uti/MAL_HAL_Connection.h"

#include <atomic>

namespace MAL::HAL {

// The slave side of the I2C link as a byte pump: the master reads length low, high, then the payload
// and acknowledges with 0x04; the master writes a message and reads 0x06 (stored) or 0x15 (not).
// getNextByte and addByte run on one thread at a time.
class I2cFramerC : private ConnectionC
{
public:
    static constexpr unsigned char c_ucStored = 0x06;
    static constexpr unsigned char c_ucNotStored = 0x15;
    static constexpr unsigned char c_ucEndOfRead = 0x04;
    static constexpr unsigned int c_uiMaxWriteTransfer = 128;
    static constexpr unsigned int c_uiMaxMessage = 4096;

    I2cFramerC(MAL::UTI::RingBufferC& transmit, MAL::UTI::RingBufferC& receive);

    unsigned char getNextByte();
    void addByte(unsigned char byte);
    // The slave never pushes: a committed message only counts as pending until the master fetches it.
    int send() override;
    unsigned int getPending() const { return m_uiPending.load(); }

private:
    enum ExchangeT { EXCHANGE_IDLE = 0, EXCHANGE_READ = 1, EXCHANGE_WRITE = 2 };

    unsigned char handleSend();
    void handleReceive(unsigned char byte);
    void resetFramer();
    void handlePendingMessages();
    void checkAndHandleErrors(unsigned char byte);
    void endOffer();

    std::atomic<unsigned int> m_uiPending{0};
    unsigned short m_usRemaining = 0;
    int m_iSendPhase = 1;
    int m_iReceivePhase = 1;
    int m_iExchange = EXCHANGE_IDLE;
    bool m_bReceiveOk = true;
    // The transmit buffer's reading side is held for the message on offer.
    bool m_bOffering = false;
};

} // namespace MAL::HAL
