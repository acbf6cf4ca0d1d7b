#pragma once

#include "Mal/Mal_Uti/MAL_HAL_I2cFramer.h"
#include "Mal/Mal_Uti/MAL_UTI_FixedSizeRingBuffer.h"
#include "Sep/SEP_BinaryCoder.h"
#include "Sep/SEP_MsgType.h"
#include "tavdevsim/DeviceModels.h"

#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace tavdevsim {

// A microcontroller that speaks SEP as an I2C slave, at any (bus, address): the real slave framer and
// binary coder, a handler per message id answering commands, and a line (GPIO 504 unless told) raised
// whenever it queues a message and lowered once the master has fetched them all. A frame is handled
// when the master reads its status, in the master's thread.
class SepSlave : public I2cSlaveModel
{
public:
    struct Message
    {
        SEP::eMsgType type;
        unsigned short id;
        std::vector<std::uint8_t> payload;
    };
    // Answers a received command: true sends the reply payload.
    using Handler = std::function<bool(const Message& request, std::vector<std::uint8_t>& reply)>;

    explicit SepSlave(unsigned irqGpio = 504);
    ~SepSlave() override;

    void onCommand(unsigned short id, Handler handler);
    bool queueEvent(unsigned short id, const std::vector<std::uint8_t>& payload);
    // A ring message as it is, for frames a well-behaved slave would not send.
    bool queueRaw(const std::vector<std::uint8_t>& message);
    // The next read of more than two bytes answers only this many.
    void shortenNextRead(std::size_t bytes);
    std::vector<Message> received() const;
    unsigned pending() const { return m_framer.getPending(); }
    // Handles the frames that arrived (for a slave driven straight through its framer).
    void handleFramesNow();

    void attach(SimBoard& board, int bus, std::uint8_t address) override;
    int write(const std::uint8_t* data, std::size_t length) override;
    int read(std::uint8_t* buffer, std::size_t length) override;

    MAL::HAL::I2cFramerC& framer() { return m_framer; }

private:
    void handleFrames();
    bool queue(SEP::eMsgType type, unsigned short id, const SEP::AddressC& source,
               const SEP::AddressC& target, const std::vector<std::uint8_t>& payload);
    void updateLine(bool queued);

    mutable std::mutex m_mutex;
    MAL::UTI::FixedSizeRingBufferC<16384> m_transmit;
    MAL::UTI::FixedSizeRingBufferC<16384> m_receive;
    MAL::HAL::I2cFramerC m_framer{m_transmit, m_receive};
    SEP::BinaryCoderC m_coder{m_transmit, m_receive};
    std::map<unsigned short, Handler> m_handlers;
    std::vector<Message> m_received;
    std::size_t m_shortRead = 0;
    unsigned m_irqGpio;
    SimBoard* m_board = nullptr;
};

} // namespace tavdevsim
