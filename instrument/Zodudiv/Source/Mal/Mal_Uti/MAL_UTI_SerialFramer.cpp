/*
 * Turns ring buffer messages into a serial byte stream and back, with one state machine for each
 * direction. Sending takes a byte at a time from the transmit buffer and holds its message open
 * until the closing line feed has gone out. Receiving opens a message in the receive buffer on the
 * first byte, undoes the escapes and ends it on CR LF; when a byte cannot be stored, the rest is
 * discarded up to a line feed.
 */
#include "Mal/Mal_Uti/MAL_UTI_SerialFramer.h"

#include "Mal/Mal_Uti/MAL_UTI_NoCoverage.h"

namespace MAL::UTI {

namespace {
constexpr unsigned char c_ucCR = 0x0D;
constexpr unsigned char c_ucLF = 0x0A;
constexpr unsigned char c_ucEscape = 0xDD;
constexpr unsigned char c_ucEscapedCR = 0x02;

// How many bytes from data on need no unstuffing.
MAL_NO_COVERAGE unsigned int plainRun(const unsigned char* data, unsigned int count)
{
    unsigned int n = 0;
    // A line feed counts as plain here, since it ends a message only right after a CR.
    while (n < count && data[n] != c_ucCR && data[n] != c_ucEscape) {
        ++n;
    }
    return n;
}

// How many bytes from data on come before the next line feed.
MAL_NO_COVERAGE unsigned int beforeLineFeed(const unsigned char* data, unsigned int count)
{
    unsigned int n = 0;
    while (n < count && data[n] != c_ucLF) {
        ++n;
    }
    return n;
}
} // namespace

// Each call gives one byte, and the state recalls what is owed next. The payload 41 0D leaves as
// 41, DD, 02, 0D, 0A, and the sixth call returns false; the call after that looks for the next
// message.
bool SerialFramerC::getNextSendByte(unsigned char& out)
{
    if (!m_bSending) {
        if (m_poTransmit->startReading() == 0) {
            m_poTransmit->endReading();
            return false;
        }
        m_bSending = true;
        m_iSendState = SEND_PLAIN;
    }
    switch (m_iSendState) {
    case SEND_CR_PAIR:
        out = c_ucEscapedCR;
        m_iSendState = SEND_PLAIN;
        return true;
    case SEND_ESCAPE_PAIR:
        out = c_ucEscape;
        m_iSendState = SEND_PLAIN;
        return true;
    case SEND_LF:
        out = c_ucLF;
        m_iSendState = SEND_DONE;
        return true;
    default:
        break;
    }
    unsigned char byte = 0;
    if (m_iSendState == SEND_PLAIN && m_poTransmit->read(&byte, 1, true)) {
        if (byte == c_ucCR) {
            out = c_ucEscape;
            m_iSendState = SEND_CR_PAIR;
        } else if (byte == c_ucEscape) {
            out = c_ucEscape;
            m_iSendState = SEND_ESCAPE_PAIR;
        } else {
            out = byte;
        }
        return true;
    }
    if (m_iSendState == SEND_PLAIN) {
        out = c_ucCR;
        m_iSendState = SEND_LF;
        return true;
    }
    // The message's space is freed only here, one call after its line feed.
    m_poTransmit->endReading();
    m_bSending = false;
    m_iSendState = SEND_PLAIN;
    return false;
}

void SerialFramerC::writeOrDiscard(unsigned char byte)
{
    m_iRecvState = m_poReceive->write(&byte, 1) ? RECV_PLAIN : RECV_DISCARD;
}

void SerialFramerC::putRecvBytes(const unsigned char* data, unsigned int count)
{
    unsigned int at = 0;
    // For 41 42 DD 02 0D 0A, the first byte opens the message through putNextRecvByte, 42 goes in
    // as a run, and the others take single steps.
    while (at < count) {
        if (m_bReceiving && m_iRecvState == RECV_PLAIN) {
            // Only as many as still fit: the byte that does not fails alone, as it would byte by byte,
            // and the discarding looks for the line feed from the byte after it.
            const unsigned int room = m_poReceive->getFreeSpace();
            const unsigned int run = plainRun(data + at, count - at < room ? count - at : room);
            if (run > 0 && m_poReceive->write(data + at, run)) {
                at += run;
                continue;
            }
        } else if (m_bReceiving && m_iRecvState == RECV_DISCARD) {
            at += beforeLineFeed(data + at, count - at);
            if (at == count) {
                return;
            }
        }
        putNextRecvByte(data[at]);
        ++at;
    }
}

int SerialFramerC::putNextRecvByte(unsigned char byte)
{
    if (!m_bReceiving) {
        if (!m_poReceive->startWriting()) {
            // Nothing can be stored until the next frame end.
            m_iRecvState = RECV_DISCARD;
            if (byte == c_ucLF) {
                m_poReceive->rollBack();
                m_poReceive->endWriting();
                m_iRecvState = RECV_PLAIN;
            } else {
                // Marks the frame as running though nothing is stored, so its next bytes reach the
                // discarding state and startWriting is not tried again in the middle of it.
                m_bReceiving = true;
            }
            return 1;
        }
        m_bReceiving = true;
        m_iRecvState = RECV_PLAIN;
    }
    switch (m_iRecvState) {
    case RECV_PLAIN:
        if (byte == c_ucCR) {
            m_iRecvState = RECV_CR;
        } else if (byte == c_ucEscape) {
            m_iRecvState = RECV_ESCAPE;
        } else {
            writeOrDiscard(byte);
        }
        return 1;
    case RECV_ESCAPE:
        if (byte == c_ucEscapedCR) {
            writeOrDiscard(c_ucCR);
            return 1;
        }
        if (byte == c_ucEscape) {
            writeOrDiscard(c_ucEscape);
            return 1;
        }
        // Both the escape and this byte are dropped.
        m_iRecvState = RECV_PLAIN;
        return 0;
    case RECV_CR:
        if (byte == c_ucLF) {
            m_poReceive->endWriting();
            m_bReceiving = false;
            m_iRecvState = RECV_PLAIN;
            return 1;
        }
        // The CR held back turns out to be data and is stored; the byte after it is dropped.
        writeOrDiscard(c_ucCR);
        return 0;
    default: // discarding until LF
        if (byte == c_ucLF) {
            // rollBack keeps endWriting from committing anything; endWriting is still needed to
            // release the write semaphore.
            m_poReceive->rollBack();
            m_poReceive->endWriting();
            m_bReceiving = false;
            m_iRecvState = RECV_PLAIN;
        }
        return 1;
    }
}

} // namespace MAL::UTI
