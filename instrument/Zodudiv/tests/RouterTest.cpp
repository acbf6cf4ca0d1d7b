/*
 * Sends encoded frames through in-memory ring buffers and checks where they end up. A test encodes
 * a frame into a scratch ring, copies out its bytes and commits them to a link's receive ring,
 * then looks at what a recording channel or another link's transmit ring got. Without a command
 * task the checks follow straight after the put, so the routing has to be done inside the commit;
 * the test with a task waits on atomic counters instead. Rings and connection handlers are
 * declared ahead of the router that uses them, so they outlive it.
 */
#include "Mal/Mal_Tsk/MAL_TSK_CommandTask.h"
#include "Mal/Mal_Uti/MAL_UTI_FixedSizeRingBuffer.h"
#include "Sep/SEP_Channel.h"
#include "Sep/SEP_Receivable.h"
#include "testsupport/AssertRecorder.h"
#include "testsupport/RunningCommandTask.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <vector>

using namespace SEP;
using Bytes = std::vector<unsigned char>;
using Ring = MAL::UTI::FixedSizeRingBufferC<4096>;
using testsupport::AssertRecorder;

namespace {

// Encodes one message and returns its raw bytes, so that a test can commit the same bytes to a
// ring of its choice and compare them later. The callback adds fields between the preamble and the
// finalizing; without it the message ends after the preamble.
Bytes frame(eMsgType type, unsigned short id, const AddressC& source, const AddressC& destination,
            const std::function<void(BinaryCoderC&)>& fields = {})
{
    // The coder wants a ring for each direction; only the first one is written and read back here.
    Ring scratch, unused;
    BinaryCoderC coder(scratch, unused);
    {
        // The lock has to span the preamble, the fields and the finalizing. Its block closes
        // before startReading below, so the message is read back after the write has ended.
        MAL::UTI::RingBufferWriteLockC guard(scratch);
        // EXPECT and not ASSERT: gtest's fatal assertions return without a value, which a function
        // returning Bytes can't do.
        EXPECT_TRUE(coder.writePreamble(id, type, source, destination));
        if (fields) {
            fields(coder);
        }
        EXPECT_TRUE(coder.finalizeMessage());
    }
    const int length = scratch.startReading();
    Bytes out(length);
    scratch.read(out.data(), length, true);
    scratch.endReading();
    return out;
}

// Commits the payload as one message. A failed ASSERT leaves just this function, so the calling
// test still runs on.
void put(MAL::UTI::RingBufferC& ring, const Bytes& payload)
{
    ASSERT_TRUE(ring.startWriting());
    ASSERT_TRUE(ring.write(payload.data(), static_cast<unsigned int>(payload.size())));
    ASSERT_TRUE(ring.endWriting());
}

// Takes the next message, or returns an empty vector when startReading gives zero or less.
// endReading follows in both cases, so the calls stay paired.
Bytes take(MAL::UTI::RingBufferC& ring)
{
    const int length = ring.startReading();
    Bytes out(length > 0 ? length : 0);
    if (length > 0) {
        ring.read(out.data(), length, true);
    }
    ring.endReading();
    return out;
}

// Records what the router hands it.
class RecordingChannel : public RoutingChannelI
{
public:
    explicit RecordingChannel(unsigned char id) : m_ucId(id) {}
    unsigned char getId() const override { return m_ucId; }
    void setRouter(RouterI&) override {}
    bool handleIncomingMessage(ReadLockC& lock, DataCoderI&, eMsgType type, unsigned short id,
                               const AddressC& source, const AddressC& destination) override
    {
        // Whether the lock still has a buffer is noted now, because the lock belongs to the caller
        // and may change once this returns. The payload is left unread.
        calls.push_back({type, id, source, destination, lock.getBuffer() != nullptr});
        handled.fetch_add(1);
        return true;
    }
    struct Call
    {
        eMsgType type;
        unsigned short id;
        AddressC source;
        AddressC destination;
        bool guardHeld;
    };
    std::vector<Call> calls;
    // Counts after the call is recorded, for a test that waits on another thread.
    std::atomic<int> handled{0};

private:
    unsigned char m_ucId;
};

} // namespace

TEST(SepRouter, PointToPointNodeDropsAddressedFramesAndDeliversPlainOnes)
{
    AssertRecorder asserts;
    Ring transmit, receive;
    ConnectionHandlerC handler(transmit, receive);
    RouterC router(INVALID_NODE_ID, nullptr, 0, nullptr);
    RecordingChannel channel(INVALID_CHANNEL_ID);
    router.setDefaultConnectionHandler(handler);
    router.setDefaultChannel(channel);

    // Carries real addresses, which this node without an id must drop and report; the two frames
    // after it have default addresses and get through.
    put(receive, frame(MSG_TYPE_EVENT, 1, AddressC(1, 2), AddressC(3, 4)));
    put(receive, frame(MSG_TYPE_EVENT, 2, AddressC(), AddressC(), [](BinaryCoderC& c) { c.writeUint8(9); }));
    put(receive, frame(MSG_TYPE_EVENT, 3, AddressC(), AddressC())); // the preamble fills the message
    ASSERT_EQ(channel.calls.size(), 2u);
    EXPECT_EQ(channel.calls[0].id, 2);
    EXPECT_TRUE(channel.calls[0].guardHeld);
    EXPECT_FALSE(channel.calls[0].source.isValid());
    EXPECT_EQ(channel.calls[1].id, 3);
    // Frame 2 still had a byte to read and came with the lock held; frame 3 had nothing left after
    // its preamble and came without it.
    EXPECT_FALSE(channel.calls[1].guardHeld);
    // The channel never read the 9 in frame 2, yet its space must be free again.
    EXPECT_EQ(receive.getAllocSpace(), 0u);
    bool reported = false;
    for (const auto& e : asserts.entries()) {
        // The assertion is recognised by the line and file it reports, so both constants must
        // match what the router passes.
        reported = reported || (e.line == 178 && e.file == "Zodudiv/Source/Sep/SEP_Router");
    }
    EXPECT_TRUE(reported);
}

TEST(SepRouter, RoutingNodeForwardsFramesForAnotherNodeUnchanged)
{
    Ring transmit1, receive1, transmit2, receive2;
    ConnectionHandlerC link1(transmit1, receive1), link2(transmit2, receive2);
    RoutingTableEntryC toNode2(2, link2);
    RouterC router(1, &toNode2, 1, nullptr);
    RecordingChannel local(7);
    router.setDefaultConnectionHandler(link1);
    router.registerChannel(local);

    // Channel 7 also exists on this node, so the frame shows that the node id decides before the
    // channel id does.
    const Bytes forwarded =
        frame(MSG_TYPE_COMMAND, 0x55, AddressC(9, 1), AddressC(2, 7),
              [](BinaryCoderC& c) { c.writeString("for node two, a longer text than one chunk"); });
    put(receive1, forwarded);
    EXPECT_EQ(take(transmit2), forwarded);
    put(receive1, frame(MSG_TYPE_COMMAND, 0x56, AddressC(9, 1), AddressC(1, 8))); // unregistered channel
    put(receive1, frame(MSG_TYPE_COMMAND, 0x57, AddressC(9, 1), AddressC(5, 7))); // no route
    // Both undeliverable frames must vanish: not handed to channel 7, not left in the receive ring
    // and not forwarded to node 2.
    EXPECT_TRUE(local.calls.empty());
    EXPECT_EQ(receive1.getAllocSpace(), 0u);
    EXPECT_EQ(transmit2.getAllocSpace(), 0u);
    put(receive1, frame(MSG_TYPE_EVENT, 0x58, AddressC(9, 1), AddressC(1, 7)));
    ASSERT_EQ(local.calls.size(), 1u);
    EXPECT_EQ(local.calls[0].source, AddressC(9, 1));
    EXPECT_EQ(router.getChannel(7), &local);
    EXPECT_EQ(router.getConnectionHandler(2), &link2);
    EXPECT_EQ(router.getConnectionHandler(3), nullptr);
}

TEST(SepRouter, ConfigurationErrorsAreAsserted)
{
    AssertRecorder asserts;
    Ring transmit, receive, t2, r2;
    ConnectionHandlerC handler(transmit, receive), other(t2, r2);
    RoutingTableEntryC entry(2, handler);
    // The invalid node id of the point-to-point test, here combined with a routing entry, a named
    // channel and a second default of each kind.
    RouterC plain(INVALID_NODE_ID, &entry, 1, nullptr);
    RecordingChannel named(4), defaultChannel(INVALID_CHANNEL_ID), secondDefault(INVALID_CHANNEL_ID);
    plain.registerChannel(named);
    plain.registerRoutingTableEntry(entry);
    plain.setDefaultChannel(named);
    plain.setDefaultChannel(defaultChannel);
    plain.setDefaultChannel(secondDefault);
    plain.setDefaultConnectionHandler(handler);
    plain.setDefaultConnectionHandler(other);
    RouterC another(INVALID_NODE_ID, nullptr, 0, nullptr);
    handler.setRouter(another);
    RoutingChannelC broken(5, AddressC());
    std::vector<int> lines;
    for (const auto& e : asserts.entries()) {
        lines.push_back(e.line);
    }
    // The whole list is compared in order, so an extra, missing or reordered assertion fails the
    // test.
    EXPECT_EQ(lines, (std::vector<int>{48, 246, 284, 256, 268, 300, 119, 43}));
}

TEST(SepRouter, AReplyNoCommandWaitsForIsFreedAtOnce)
{
    Ring transmit, receive;
    ChannelC channel(transmit, receive, nullptr);
    put(receive, frame(MSG_TYPE_REPLY, 9, AddressC(), AddressC(), [](BinaryCoderC& c) { c.writeUint32(1); }));
    // A reply nobody waits for must not stay at the head of the ring, where it would hold up later
    // messages.
    EXPECT_EQ(receive.getAllocSpace(), 0u);
    ReadLockC empty;
    unsigned char value = 0;
    EXPECT_FALSE(empty.readUint8(value));
}

TEST(SepRouter, WithACommandTaskAFrameOnOneLinkGetsItsJobWhileAnotherLinksJobWaits)
{
    Ring transmitA, receiveA, transmitB, receiveB;
    ConnectionHandlerC linkA(transmitA, receiveA), linkB(transmitB, receiveB);
    RoutingTableEntryC toNode2(2, linkB);
    RecordingChannel fromA(7), fromB(8);
    testsupport::RunningCommandTask task("SepRouterTwoLinks");
    MAL::TSK::CommandTaskAdapterC adapter(task.task());
    RouterC router(1, &toNode2, 1, &adapter);
    router.setDefaultConnectionHandler(linkA);
    router.registerChannel(fromA);
    router.registerChannel(fromB);

    testsupport::Gate gate;
    // Occupies the task, so that the jobs for the frames below queue up behind it. waitEntered
    // makes sure the gate is being held before the first frame goes in.
    task.task().requestExecution(boost::function<void()>([&gate] { gate.wait(); }));
    gate.waitEntered();
    put(receiveA, frame(MSG_TYPE_EVENT, 1, AddressC(9, 1), AddressC(1, 7))); // its job waits
    put(receiveB, frame(MSG_TYPE_EVENT, 2, AddressC(2, 1), AddressC(1, 8)));
    gate.open();
    EXPECT_TRUE(
        testsupport::waitUntil([&] { return fromA.handled.load() == 1 && fromB.handled.load() == 1; }));
    // Both marks are cleared: each link's next frame is handled again.
    put(receiveB, frame(MSG_TYPE_EVENT, 3, AddressC(2, 1), AddressC(1, 8)));
    put(receiveA, frame(MSG_TYPE_EVENT, 4, AddressC(9, 1), AddressC(1, 7)));
    EXPECT_TRUE(
        testsupport::waitUntil([&] { return fromA.handled.load() == 2 && fromB.handled.load() == 2; }));
    // Ended before the call vectors are read, since they have no lock of their own, and before the
    // router and channels go out of scope.
    task.finish();
    ASSERT_EQ(fromB.calls.size(), 2u);
    EXPECT_EQ(fromB.calls[0].id, 2);
    EXPECT_EQ(fromA.calls[1].id, 4);
    EXPECT_EQ(receiveA.getAllocSpace(), 0u);
    EXPECT_EQ(receiveB.getAllocSpace(), 0u);
}
