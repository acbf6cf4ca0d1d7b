#pragma once

#include "Mal/Mal_Uti/MAL_UTI_RingBuffer.h"

namespace MAL::UTI {

// Serial framing: 0x0D goes as DD 02, 0xDD as DD DD, and CR LF ends a message.
class SerialFramerC
{
public:
    SerialFramerC(RingBufferC& transmit, RingBufferC& receive)
        : m_poTransmit(&transmit), m_poReceive(&receive)
    {
    }
    virtual ~SerialFramerC() = default;
    SerialFramerC(const SerialFramerC&) = delete;
    SerialFramerC& operator=(const SerialFramerC&) = delete;

    // The next byte of the outgoing stream; false after each whole message and when there is none.
    bool getNextSendByte(unsigned char& out);
    // 1 normally, 0 for a byte that broke the framing (dropped, the message goes on).
    int putNextRecvByte(unsigned char byte);
    // The same as each byte through putNextRecvByte, but a run of plain bytes goes into the message in
    // one write and a discarded message's bytes are skipped up to its line feed.
    void putRecvBytes(const unsigned char* data, unsigned int count);

private:
    enum SendStateT { SEND_PLAIN = 0, SEND_CR_PAIR = 1, SEND_LF = 2, SEND_ESCAPE_PAIR = 3, SEND_DONE = 4 };
    enum RecvStateT { RECV_PLAIN = 0, RECV_CR = 1, RECV_ESCAPE = 3, RECV_DISCARD = 5 };

    void writeOrDiscard(unsigned char byte);

    RingBufferC* m_poTransmit;
    RingBufferC* m_poReceive;
    int m_iSendState = SEND_PLAIN;
    int m_iRecvState = RECV_PLAIN;
    bool m_bSending = false;
    bool m_bReceiving = false;
};

} // namespace MAL::UTI
