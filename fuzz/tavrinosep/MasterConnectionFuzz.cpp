#include "../Zodudiv/FuzzSupport.h"
#include "../common/FuzzInput.h"
#include "Mal/Mal_Uti/MAL_UTI_RingBufferLocks.h"
#include "tavrinolog/TavrinoLogger.h"
#include "tavrinosep/TavrinoHTMI2CMasterConnection.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// The master connection against a slave whose every answer the input chooses: statuses, lengths,
// message bytes, short and failed transfers. The master never reads a message above 4096 bytes, and
// both rings hold only whole messages of a sound length afterwards. An input drives a bounded number of
// steps and transfers: each costs a few ring operations, and a long input of single-byte steps would
// cost a thousand times one that reaches the same states.
namespace {

using fuzzsupport::Input;

constexpr int c_maxSteps = 128;
constexpr int c_maxTransfers = 256;

class FuzzSlave : public tgx::tavrinosep::I2CMasterConnectionC::ReadWriteI
{
public:
    explicit FuzzSlave(Input& input) : m_input(input) {}
    int write(unsigned char*, unsigned int length) override
    {
        if (++m_transfers > c_maxTransfers || m_input.empty() || m_input.next() % 5 == 0) {
            return -1;
        }
        return static_cast<int>(length);
    }
    int read(unsigned char* buffer, unsigned int length) override
    {
        if (length > 4096) {
            std::abort();
        }
        if (++m_transfers > c_maxTransfers || m_input.empty()) {
            return -1;
        }
        const std::uint8_t control = m_input.next();
        if (control % 4 == 0) {
            return -1;
        }
        unsigned int given = length;
        if (control % 4 == 1 && length > 0) {
            given = m_input.next() % length;
        }
        m_input.take(buffer, given);
        return static_cast<int>(given);
    }

private:
    Input& m_input;
    int m_transfers = 0;
};

// Takes every message of the ring; aborts on a length the link cannot carry.
void drain(MAL::UTI::RingBufferC& ring)
{
    for (;;) {
        MAL::UTI::RingBufferReadLockC lock(ring);
        const unsigned int length = lock.getMessageLength();
        if (length == 0) {
            break;
        }
        if (length > 4096 || lock.getRemainingDataSize() != length) {
            std::abort();
        }
    }
    if (ring.getAllocSpace() != 0) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static tgx::TavrinoLogger logger("sepfuzz");
    static const bool quiet = (logger.setConfigMask(0), true);
    (void)quiet;
    Input input(data, size);
    FuzzSlave slave(input);
    // Room for one message of the longest length and a bit: a second long one fills the ring.
    zodudiv_fuzz::HeapRing transmitRing(4096), receiveRing(4200);
    MAL::UTI::RingBufferC& transmit = transmitRing.ring;
    MAL::UTI::RingBufferC& receive = receiveRing.ring;
    tgx::tavrinosep::I2CMasterConnectionC connection(logger, transmit, receive, slave, nullptr);
    static const auto frame = [] {
        std::array<unsigned char, 600> bytes{};
        for (unsigned i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<unsigned char>(i);
        }
        return bytes;
    }();
    for (int step = 0; step < c_maxSteps && !input.empty(); ++step) {
        const std::uint8_t op = input.next();
        if (op % 3 == 0) {
            const unsigned length = 1 + (input.next() | (input.next() << 8)) % frame.size();
            {
                MAL::UTI::RingBufferWriteLockC lock(transmit);
                transmit.write(frame.data(), length);
            }
            // Sent or dropped: the frame never stays.
            if (transmit.getAllocSpace() != 0) {
                std::abort();
            }
        } else if (op % 3 == 1) {
            connection.poll();
        } else {
            drain(receive);
        }
    }
    drain(receive);
    return 0;
}
