/*
 * Copies incoming bytes into a fixed buffer in steps that end at the count limit, at a trigger
 * byte or at the buffer's end, and after each step decides whether the derived class's decode is
 * due. Bytes that decode leaves move to the front and wait for more. The count in m_oLimits is
 * used up here as bytes arrive, so it has to be set again for a further wait.
 */
#include "Bss/Bss_Bio/BSS_BIO_Decoder.h"

#include <cstring>

namespace BSS::BIO {

DecoderC::DecoderC(unsigned short capacity)
    : m_usCapacity(capacity), m_pucBuffer(new unsigned char[capacity]())
{
}

DecoderC::~DecoderC()
{
    delete[] m_pucBuffer;
}

void DecoderC::procReadData(const unsigned char* data, unsigned short length)
{
    unsigned int offset = 0;
    while (offset < length) {
        unsigned int n = m_usCapacity - m_usUsed;
        if (length - offset < n) {
            n = length - offset;
        }
        const short count = m_oLimits.getCount();
        if (count > 0 && static_cast<unsigned int>(count) < n) {
            n = static_cast<unsigned int>(count);
        }
        unsigned int take = n;
        if (!m_oLimits.isTriggerSetEmpty()) {
            for (unsigned int i = 0; i < n; ++i) {
                if (m_oLimits.isTrigger(data[offset + i])) {
                    take = i + 1;
                    break;
                }
            }
        }
        std::memcpy(m_pucBuffer + m_usUsed, data + offset, take);
        m_usUsed = static_cast<unsigned short>(m_usUsed + take);
        std::memset(m_pucBuffer + m_usUsed, 0, m_usCapacity - m_usUsed);
        offset += take;
        if (decodeDue(static_cast<unsigned short>(take))) {
            runDecode();
        } else if (take == 0) {
            break; // no room and nothing due: cannot happen with a full-buffer decode, kept as a guard
        }
    }
}

// Counts down the limit by the bytes just taken: 5 with 3 taken leaves 2, and the next step takes
// at most 2. A limit that has reached 0 stays there and makes each later step due until another
// count is set.
bool DecoderC::decodeDue(unsigned short taken)
{
    const short count = m_oLimits.getCount();
    if (count > 0) {
        if (count <= taken) {
            m_oLimits.setCount(0);
            return true;
        }
        m_oLimits.setCount(static_cast<short>(count - taken));
    } else if (count == 0) {
        return true;
    }
    if (m_usUsed == 0) {
        return false;
    }
    if (m_oLimits.isTrigger(m_pucBuffer[m_usUsed - 1])) {
        return true;
    }
    // A trigger at index 4 fires with 5 bytes held and, if decode leaves it in place, again when a
    // step ends with 7.
    if (m_usUsed >= 3 && m_oLimits.isTrigger(m_pucBuffer[m_usUsed - 3])) {
        return true;
    }
    return m_usUsed >= m_usCapacity;
}

void DecoderC::runDecode()
{
    const unsigned short consumed = decode(m_pucBuffer, m_usUsed);
    if (consumed >= m_usUsed) {
        m_usUsed = 0;
    } else {
        if (consumed > 0) {
            std::memmove(m_pucBuffer, m_pucBuffer + consumed, m_usUsed - consumed);
            m_usUsed = static_cast<unsigned short>(m_usUsed - consumed);
            std::memset(m_pucBuffer + m_usUsed, 0, m_usCapacity - m_usUsed);
        }
        const short count = m_oLimits.getCount();
        if (count > 0) {
            // An open count is measured from the buffer's front, so bytes left over count towards
            // it: 10 with 4 left waits for 6 more.
            m_oLimits.setCount(m_usUsed >= count ? 0 : static_cast<short>(count - m_usUsed));
        }
    }
    // A full buffer from which nothing was consumed is dropped, otherwise no later byte would find
    // room.
    if (m_usUsed >= m_usCapacity) {
        reset();
    }
}

} // namespace BSS::BIO
