// SEP routing by the addresses a peer writes into a frame: one received message is dropped,
// forwarded unchanged over the route to its node, or handed to a local channel, and the receive
// buffer is left empty. The first byte picks the node (a routing node or a point-to-point one),
// the rest is the message as the link delivers it.
#include "FuzzSupport.h"
#include "Mal/Mal_Uti/MAL_UTI_FixedSizeRingBuffer.h"
#include "Sep/SEP_Channel.h"
#include "Sep/SEP_Receivable.h"

#include <cstddef>
#include <cstdint>

using namespace zodudiv_fuzz;

namespace {

using Ring = MAL::UTI::FixedSizeRingBufferC<8192>;

// The preamble scan costs one CRC over the rest of the message per candidate start byte: a message's
// cost grows with its square, and longer ones reach nothing new.
constexpr std::size_t c_uiMaxInput = 1024;

// Takes every frame, reading a few fields as a channel would.
class TakingChannel : public SEP::RoutingChannelI
{
public:
    explicit TakingChannel(unsigned char id) : m_ucId(id) {}
    unsigned char getId() const override { return m_ucId; }
    void setRouter(SEP::RouterI&) override {}
    bool handleIncomingMessage(SEP::ReadLockC& lock, SEP::DataCoderI&, SEP::eMsgType, unsigned short,
                               const SEP::AddressC&, const SEP::AddressC&) override
    {
        unsigned char value = 0;
        for (int i = 0; i < 16 && lock.readUint8(value); ++i) {
        }
        ++taken;
        return true;
    }
    int taken = 0;

private:
    unsigned char m_ucId;
};

Bytes take(MAL::UTI::RingBufferC& ring)
{
    Bytes out;
    for (;;) {
        const int length = ring.startReading();
        if (length <= 0) {
            ring.endReading();
            return out;
        }
        const std::size_t at = out.size();
        out.resize(at + static_cast<std::size_t>(length));
        ring.read(out.data() + at, length, true);
        ring.endReading();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > c_uiMaxInput) {
        return 0;
    }
    const bool routing = data[0] % 2 == 0;
    const Bytes message(data + 1, data + size);
    Ring transmit1, receive1, transmit2, receive2;
    SEP::ConnectionHandlerC link1(transmit1, receive1), link2(transmit2, receive2);
    SEP::RoutingTableEntryC toNode2(2, link2);
    SEP::RouterC router(routing ? 1 : SEP::INVALID_NODE_ID, routing ? &toNode2 : nullptr, routing ? 1 : 0,
                        nullptr);
    TakingChannel local(7), fallback(SEP::INVALID_CHANNEL_ID);
    router.setDefaultConnectionHandler(link1);
    if (routing) {
        router.registerChannel(local);
    } else {
        router.setDefaultChannel(fallback);
    }
    if (!writeMessage(receive1, message, WriteMode::Whole, 0)) {
        return 0;
    }
    FUZZ_CHECK(receive1.getAllocSpace() == 0);
    const Bytes forwarded = take(transmit2);
    FUZZ_CHECK(forwarded.empty() || forwarded == message);
    FUZZ_CHECK(forwarded.empty() || local.taken + fallback.taken == 0);
    take(transmit1);
    return 0;
}
