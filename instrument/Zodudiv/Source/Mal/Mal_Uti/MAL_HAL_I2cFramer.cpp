/*
 * Answers an I2C master byte by byte with a small state machine for each direction. The first byte
 * after idle fixes the exchange: a read puts a transmit message on offer, a write stores into the
 * receive buffer. A byte written during a read exchange ends the offer, and a read during a write
 * exchange ends the message and returns its status; both lead back to idle. The send phase runs
 * from 1 (length low) over 2 (length high) to 0 (payload); the receive phase is 1 before the first
 * byte and 0 within a message.
 */
#include "Mal/Mal_Uti/MAL_HAL_I2cFramer.h"

namespace MAL::HAL {

I2cFramerC::I2cFramerC(MAL::UTI::RingBufferC& transmit, MAL::UTI::RingBufferC& receive)
    : ConnectionC(transmit, receive)
{
}

int I2cFramerC::send()
{
    ++m_uiPending;
    return 0;
}

void I2cFramerC::endOffer()
{
    if (m_bOffering) {
        m_poTransmit->endReading();
        m_bOffering = false;
    }
}

unsigned char I2cFramerC::getNextByte()
{
    if (m_iExchange == EXCHANGE_IDLE) {
        m_iExchange = EXCHANGE_READ;
    }
    if (m_iExchange == EXCHANGE_READ) {
        return handleSend();
    }
    // The master reads right after writing: the status of its message.
    m_iReceivePhase = 2;
    // Called even after a failed write, so that the writing side is closed. The stored status
    // needs the start, the writes and this commit to succeed.
    const bool committed = m_poReceive->endWriting();
    m_bReceiveOk = m_bReceiveOk && committed;
    const unsigned char status = m_bReceiveOk ? c_ucStored : c_ucNotStored;
    m_iSendPhase = 1;
    m_iReceivePhase = 1;
    m_iExchange = EXCHANGE_IDLE;
    m_bReceiveOk = true;
    return status;
}

unsigned char I2cFramerC::handleSend()
{
    if (m_iSendPhase == 1) {
        // A length read again without an acknowledgement offers the oldest message anew.
        if (m_bOffering && m_usRemaining == 0) {
            endOffer();
        }
        if (!m_bOffering) {
            const int length = m_poTransmit->startReading();
            m_bOffering = true;
            // A result of 0 or less is sent as length 0; the offer still counts as open, so
            // endOffer() will close the reading side.
            m_usRemaining = static_cast<unsigned short>(length > 0 ? length : 0);
        }
        m_iSendPhase = 2;
        // A 300-byte message (0x012C) sends 0x2C here and 0x01 in the next phase.
        return static_cast<unsigned char>(m_usRemaining & 0xFF);
    }
    if (m_iSendPhase == 2) {
        if (m_usRemaining != 0) {
            m_iSendPhase = 0;
            return static_cast<unsigned char>(m_usRemaining >> 8);
        }
        // Length 0 has no payload, so the next read asks the buffer again and can find a newer
        // message.
        m_iSendPhase = 1;
        return 0;
    }
    unsigned char byte = 0;
    // Reads beyond the payload return 0 and leave the message on offer until the master writes a
    // byte.
    if (m_usRemaining > 0 && m_poTransmit->read(&byte, 1, true)) {
        --m_usRemaining;
        return byte;
    }
    return 0;
}

void I2cFramerC::addByte(unsigned char byte)
{
    if (m_iExchange == EXCHANGE_IDLE) {
        m_iExchange = EXCHANGE_WRITE;
    }
    if (m_iExchange == EXCHANGE_WRITE) {
        handleReceive(byte);
        return;
    }
    checkAndHandleErrors(byte);
}

void I2cFramerC::handleReceive(unsigned char byte)
{
    if (m_iReceivePhase == 1) {
        m_iReceivePhase = 0;
        m_bReceiveOk = m_poReceive->startWriting();
        // The first byte is written even if startWriting() failed, but that failure is kept: later
        // bytes are dropped and the status becomes 0x15.
        m_bReceiveOk = m_poReceive->write(&byte, 1) && m_bReceiveOk;
    } else if (m_iReceivePhase == 0 && m_bReceiveOk) {
        m_bReceiveOk = m_poReceive->write(&byte, 1);
    }
}

void I2cFramerC::resetFramer()
{
    endOffer();
    if (m_poReceive->isWriting()) {
        m_poReceive->rollBack();
        m_poReceive->endWriting();
    }
    m_iExchange = EXCHANGE_IDLE;
    m_iSendPhase = 1;
    m_iReceivePhase = 1;
}

void I2cFramerC::checkAndHandleErrors(unsigned char byte)
{
    // The steps below run for either byte; after a reset, endOffer() finds no offer and does
    // nothing.
    if (byte != c_ucEndOfRead) {
        resetFramer();
    }
    m_usRemaining = 0;
    // The message on offer is released whether or not the master took it.
    endOffer();
    m_iSendPhase = 1;
    m_iReceivePhase = 1;
    m_iExchange = EXCHANGE_IDLE;
    handlePendingMessages();
}

void I2cFramerC::handlePendingMessages()
{
    unsigned int pending = m_uiPending.load();
    // Lowers the count by one but not below 0. A failed exchange reloads pending, so a send()
    // counted meanwhile is not lost.
    while (pending > 0 && !m_uiPending.compare_exchange_weak(pending, pending - 1)) {
    }
}

} // namespace MAL::HAL
