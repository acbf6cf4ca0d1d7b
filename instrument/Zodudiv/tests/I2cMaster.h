#pragma once

#include "Mal/Mal_Uti/MAL_HAL_I2cFramer.h"
#include "Mal/Mal_Uti/MAL_UTI_RingBufferLocks.h"

#include <vector>

namespace zodudiv_test {

// The master side of the I2C link, driving a slave framer directly. After every read exchange that
// announced a non-zero length it writes 0x04, also when it could not take the message, so that both
// sides stay in step.
class I2cMaster
{
public:
    explicit I2cMaster(MAL::HAL::I2cFramerC& slave) : m_roSlave(slave) {}

    // Writes one message in transfers of at most 128 bytes; the status byte the slave answered.
    unsigned char writeMessage(const std::vector<unsigned char>& payload, unsigned int transfer = 128)
    {
        for (std::size_t done = 0; done < payload.size();) {
            const std::size_t step = std::min<std::size_t>(transfer, payload.size() - done);
            for (std::size_t i = 0; i < step; ++i) {
                m_roSlave.addByte(payload[done + i]);
            }
            done += step;
            ++transfers;
        }
        return m_roSlave.getNextByte();
    }

    // One read exchange: the announced length, and the message when it could be stored.
    unsigned short readExchange(MAL::UTI::RingBufferC& receive, bool& stored)
    {
        stored = false;
        const unsigned char low = m_roSlave.getNextByte();
        const unsigned char high = m_roSlave.getNextByte();
        const unsigned short length = static_cast<unsigned short>(low | (high << 8));
        if (length != 0) {
            std::vector<unsigned char> bytes(length);
            for (auto& b : bytes) {
                b = m_roSlave.getNextByte();
            }
            if (length <= MAL::HAL::I2cFramerC::c_uiMaxMessage && receive.startWriting()) {
                receive.write(bytes.data(), length);
                stored = receive.endWriting();
            } else {
                receive.endWriting();
            }
        }
        m_roSlave.addByte(MAL::HAL::I2cFramerC::c_ucEndOfRead);
        return length;
    }

    // Fetches messages while they come; the number stored.
    int poll(MAL::UTI::RingBufferC& receive)
    {
        int count = 0;
        bool stored = false;
        while (readExchange(receive, stored) != 0) {
            count += stored ? 1 : 0;
        }
        return count;
    }

    int transfers = 0;

private:
    MAL::HAL::I2cFramerC& m_roSlave;
};

} // namespace zodudiv_test
