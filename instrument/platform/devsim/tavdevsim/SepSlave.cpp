/*
 * Carries SEP messages over the I2C byte stream. Bytes the master writes pass through the framer
 * into the receive ring; the status read that follows commits them, and handleFrames decodes each
 * message, runs its handler and queues the reply in the transmit ring, from which later reads take
 * it. m_mutex covers the rings, coder and handlers, and is released before the interrupt line is
 * touched.
 */
#include "tavdevsim/SepSlave.h"

#include "tavdevsim/SimBoard.h"

namespace tavdevsim {

SepSlave::SepSlave(unsigned irqGpio) : m_irqGpio(irqGpio) {}

SepSlave::~SepSlave() = default;

void SepSlave::attach(SimBoard& board, int, std::uint8_t)
{
    // Until this is set, updateLine does nothing, so an unattached slave can still be driven
    // through its framer.
    m_board = &board;
}

void SepSlave::onCommand(unsigned short id, Handler handler)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    m_handlers[id] = std::move(handler);
}

bool SepSlave::queueEvent(unsigned short id, const std::vector<std::uint8_t>& payload)
{
    bool queued;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        queued = queue(SEP::MSG_TYPE_EVENT, id, SEP::AddressC(), SEP::AddressC(), payload);
    }
    // Called after the lock is gone, because setting the level takes the board's locks and wakes
    // readers.
    updateLine(queued);
    return queued;
}

bool SepSlave::queueRaw(const std::vector<std::uint8_t>& message)
{
    bool queued = false;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        if (m_transmit.startWriting()) {
            m_transmit.write(message.data(), static_cast<unsigned>(message.size()));
            queued = m_transmit.endWriting();
        }
    }
    updateLine(queued);
    return queued;
}

void SepSlave::shortenNextRead(std::size_t bytes)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    m_shortRead = bytes;
}

std::vector<SepSlave::Message> SepSlave::received() const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_received;
}

// The caller must hold m_mutex, as the coder and the ring are shared with every other sender.
bool SepSlave::queue(SEP::eMsgType type, unsigned short id, const SEP::AddressC& source,
                     const SEP::AddressC& target, const std::vector<std::uint8_t>& payload)
{
    if (!m_transmit.startWriting()) {
        return false;
    }
    const bool written =
        m_coder.writePreamble(id, type, source, target) &&
        (payload.empty() || m_coder.writeBuffer(payload.data(), static_cast<unsigned>(payload.size()))) &&
        m_coder.finalizeMessage();
    // A message that does not fit whole is undone, yet the write is still ended so that the ring
    // can start the next one.
    if (!written) {
        m_transmit.rollBack();
    }
    return m_transmit.endWriting() && written;
}

void SepSlave::updateLine(bool queued)
{
    if (!m_board) {
        return;
    }
    // A failed queue with bytes still pending leaves the line as it was.
    if (queued) {
        m_board->setGpioLevel(m_irqGpio, 1);
    } else if (m_framer.getPending() == 0) {
        m_board->setGpioLevel(m_irqGpio, 0);
    }
}

int SepSlave::write(const std::uint8_t* data, std::size_t length)
{
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        for (std::size_t i = 0; i < length; ++i) {
            m_framer.addByte(data[i]);
        }
    }
    // Lowering happens on this write, not in read: it drops the line once earlier messages have
    // been fetched.
    updateLine(false);
    return static_cast<int>(length);
}

int SepSlave::read(std::uint8_t* buffer, std::size_t length)
{
    std::size_t given = length;
    bool committing;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        // Only the read that follows a write (its status) commits a frame.
        committing = m_receive.isWriting();
        // After shortenNextRead(5), a two-byte status read is whole and leaves the setting armed;
        // a 40-byte read then gives 5 bytes and clears it.
        if (length > 2 && m_shortRead > 0) {
            given = std::min(length, m_shortRead);
            m_shortRead = 0;
        }
        for (std::size_t i = 0; i < given; ++i) {
            buffer[i] = m_framer.getNextByte();
        }
    }
    // The status read commits a written frame; it is answered at once, as a quick microcontroller does.
    if (committing) {
        handleFrames();
    }
    return static_cast<int>(given);
}

void SepSlave::handleFramesNow()
{
    handleFrames();
}

void SepSlave::handleFrames()
{
    bool queued = false;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        for (;;) {
            // Every start is ended, also the one that finds nothing.
            if (m_receive.startReading() <= 0) {
                m_receive.endReading();
                break;
            }
            Message message{};
            SEP::AddressC source;
            SEP::AddressC target;
            const bool framed = m_coder.readPreamble(message.type, message.id, source, target);
            if (framed) {
                // What is left after the preamble is the payload, so this must come before
                // endReading.
                message.payload.resize(m_receive.getRemainingDataSize());
                if (!message.payload.empty()) {
                    m_receive.read(message.payload.data(), static_cast<unsigned>(message.payload.size()),
                                   true);
                }
            }
            m_receive.endReading();
            // A frame without a readable preamble is dropped, neither logged nor answered.
            if (!framed) {
                continue;
            }
            m_received.push_back(message);
            const auto handler = m_handlers.find(message.id);
            std::vector<std::uint8_t> reply;
            // The handler runs under m_mutex, so it must not call this slave's locking methods,
            // such as queueEvent or received.
            if (message.type == SEP::MSG_TYPE_COMMAND && handler != m_handlers.end() &&
                handler->second(message, reply)) {
                // Source and target swap for the way back. queue stands before the || so that an
                // earlier success cannot skip it.
                queued = queue(SEP::MSG_TYPE_REPLY, message.id, target, source, reply) || queued;
            }
        }
    }
    if (queued) {
        updateLine(true);
    }
}

} // namespace tavdevsim
