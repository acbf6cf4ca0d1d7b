/*
 * Tests a byte-stuffed serial protocol, from the framer alone up to two linked connections. The
 * framer turns a message in its transmit ring into wire bytes ending in CR LF, and received bytes
 * back into messages in its receive ring. A connection runs this over a writer and a reader, which
 * here are a wire in memory, a recorder of the written chunks, or a descriptor with its own
 * reading thread. Committing to a transmit ring is what starts the sending, while receiving works
 * only between init and cleanup.
 */
#include "Bss/Bss_Bio/BSS_BIO_Reader.h"
#include "Bss/Bss_Bio/BSS_BIO_Writer.h"
#include "Mal/Mal_Tsk/MAL_TSK_Semaphore.h"
#include "Mal/Mal_Uti/MAL_HAL_ReaderConnection.h"
#include "Mal/Mal_Uti/MAL_UTI_FixedSizeRingBuffer.h"
#include "Mal/Mal_Uti/MAL_UTI_SerialFramer.h"
#include "RingIo.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

using MAL::UTI::RingBufferC;
using testsupport::waitUntil;
using zodudiv_test::Bytes;
using zodudiv_test::put;
using zodudiv_test::take;

namespace {

using Ring = MAL::UTI::FixedSizeRingBufferC<1024>;

// Pulls bytes until the framer has no more, so the result includes the stuffing and the closing CR
// LF.
Bytes drainFramer(MAL::UTI::SerialFramerC& framer)
{
    Bytes wire;
    unsigned char byte = 0;
    while (framer.getNextSendByte(byte)) {
        wire.push_back(byte);
    }
    return wire;
}

// Hands what is written to it to the peer reader, at once, in the writing thread.
class MemoryWire : public BSS::BIO::WriterC
{
public:
    explicit MemoryWire(BSS::BIO::ReaderC& peer) : m_roPeer(peer) {}
    int write(const unsigned char* data, unsigned short length) override
    {
        // The delivery is nested in the sender's put: when that returns, the peer has already
        // processed the bytes, and a test can check without waiting.
        m_roPeer.handleToConsumers(data, length);
        return 0;
    }

private:
    BSS::BIO::ReaderC& m_roPeer;
};

// A port over one descriptor: writes go to it, a thread hands what it reads to the consumers.
class DescriptorPort : public BSS::BIO::WriterC, public BSS::BIO::ReaderC
{
public:
    explicit DescriptorPort(int fd) : m_fd(fd)
    {
        if (pipe(m_stopPipe) != 0) {
            ADD_FAILURE() << "pipe";
        }
        // Started last, because run polls the pipe created above.
        m_thread = std::thread([this] { run(); });
    }
    // The poll in run has no timeout, so a byte in the pipe is what wakes it. The join comes
    // before the closing, as the thread would otherwise poll closed descriptors, and before the
    // reader base goes away, which the thread still calls.
    ~DescriptorPort() override
    {
        const char stop = 's';
        (void)::write(m_stopPipe[1], &stop, 1);
        m_thread.join();
        close(m_stopPipe[0]);
        close(m_stopPipe[1]);
    }
    int write(const unsigned char* data, unsigned short length) override
    {
        // A write may take fewer bytes than offered: if 40 of 64 go out, the next round offers the
        // 24 from data + 40. An interrupted call is repeated; another error, or a zero result,
        // ends the loop with a failure code.
        std::size_t done = 0;
        while (done < length) {
            const ssize_t n = ::write(m_fd, data + done, length - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return RC_FAILED_WRITE;
            }
            done += static_cast<std::size_t>(n);
        }
        return 0;
    }
    static constexpr int RC_FAILED_WRITE = 0x200001a;

private:
    void run()
    {
        unsigned char buffer[256];
        for (;;) {
            pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            // Looked at before the data, so a stop ends the thread even while input is still
            // waiting.
            if (fds[1].revents != 0) {
                return;
            }
            if (fds[0].revents & POLLIN) {
                const ssize_t n = read(m_fd, buffer, sizeof buffer);
                if (n > 0) {
                    handleToConsumers(buffer, static_cast<unsigned short>(n));
                }
            } else if (fds[0].revents != 0) {
                // A hang-up or error without data would make poll return at once every time, so
                // the thread ends here instead of spinning.
                return;
            }
        }
    }

    // Borrowed: the port never closes it. Whoever opened it closes it after the port is gone.
    int m_fd;
    int m_stopPipe[2] = {-1, -1};
    std::thread m_thread;
};

// One end of a serial link: its two buffers and the connection over a port.
struct LinkEnd
{
    LinkEnd(BSS::BIO::WriterC& writer, BSS::BIO::ReaderC& reader)
        : connection(writer, reader, transmit, receive)
    {
        connection.init(0);
    }
    ~LinkEnd() { connection.cleanup(0); }
    Ring transmit;
    Ring receive;
    // Declared after the rings, so it is built after them and destroyed before them.
    MAL::HAL::ReaderConnectionC connection;
};

// Runs the same exchange for both kinds of link. The caller's arrived says how to learn that a
// message is there: a single look for the memory wire, a wait for the threaded ports.
void exchangeBothWays(LinkEnd& a, LinkEnd& b, const std::function<bool(RingBufferC&)>& arrived)
{
    // The payloads contain the protocol's own bytes: CR, LF, the escape 0xDD, and 0x02, which
    // follows the escape in a stuffed CR.
    const Bytes one = {0x01, 0x0D, 0x0A, 0xDD, 0x02, 0x7F};
    const Bytes two = {0xDD, 0xDD, 0x0D};
    // Each CR becomes two bytes on the wire, so this makes 600 bytes plus CR LF, well beyond one
    // 64-byte write or one 256-byte read.
    const Bytes three(300, 0x0D);
    // Both messages are committed before b reads anything, so their order and the boundary between
    // them must survive.
    put(a.transmit, one);
    put(a.transmit, three);
    put(b.transmit, two);
    ASSERT_TRUE(arrived(b.receive));
    EXPECT_EQ(take(b.receive), one);
    ASSERT_TRUE(arrived(b.receive));
    EXPECT_EQ(take(b.receive), three);
    ASSERT_TRUE(arrived(a.receive));
    EXPECT_EQ(take(a.receive), two);
}

} // namespace

TEST(SerialFramer, StuffsAndUnstuffsAPayload)
{
    Ring transmit, receive;
    MAL::UTI::SerialFramerC framer(transmit, receive);
    put(transmit, Bytes{0x41, 0x0D, 0x42, 0xDD, 0x43});
    const Bytes wire = drainFramer(framer);
    // CR goes out as DD 02 and DD as DD DD, so a bare 0D 0A can mark the end. Five payload bytes
    // grow to seven, plus two for the end.
    EXPECT_EQ(wire, (Bytes{0x41, 0xDD, 0x02, 0x42, 0xDD, 0xDD, 0x43, 0x0D, 0x0A}));
    EXPECT_EQ(transmit.getAllocSpace(), 0u);
    for (unsigned char b : wire) {
        EXPECT_EQ(framer.putNextRecvByte(b), 1);
    }
    EXPECT_EQ(take(receive), (Bytes{0x41, 0x0D, 0x42, 0xDD, 0x43}));
}

TEST(SerialFramer, ReceiveCases)
{
    struct Case
    {
        const char* name;
        Bytes wire;
        std::vector<Bytes> messages;
        // How many bytes make putNextRecvByte return 0. A broken escape counts once, although two
        // bytes are dropped.
        int zeros;
    };
    const Case cases[] = {
        {"broken escape drops both bytes and keeps the rest",
         {'a', 0xDD, 0x41, 'b', 0x0D, 0x0A},
         {{'a', 'b'}},
         1},
        {"CR without LF keeps the CR and drops the byte",
         {'a', 0x0D, 'x', 'b', 0x0D, 0x0A},
         {{'a', 0x0D, 'b'}},
         1},
        {"two frames in a row", {'a', 0x0D, 0x0A, 'b', 0x0D, 0x0A}, {{'a'}, {'b'}}, 0},
        {"an empty frame commits nothing", {0x0D, 0x0A, 'c', 0x0D, 0x0A}, {{'c'}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ring transmit, receive;
        MAL::UTI::SerialFramerC framer(transmit, receive);
        int zeros = 0;
        for (unsigned char b : c.wire) {
            zeros += framer.putNextRecvByte(b) == 0 ? 1 : 0;
        }
        EXPECT_EQ(zeros, c.zeros);
        for (const Bytes& m : c.messages) {
            EXPECT_EQ(take(receive), m);
        }
        // Nothing may be left over, neither a surplus message nor half of one.
        EXPECT_EQ(receive.getAllocSpace(), 0u);
    }
}

TEST(SerialFramer, FullReceiveBufferDiscardsUntilLineFeed)
{
    MAL::UTI::FixedSizeRingBufferC<8> receive;
    Ring transmit;
    MAL::UTI::SerialFramerC framer(transmit, receive);
    // Eight digits don't fit in this ring. What was stored of them is thrown away and the rest
    // skipped up to the line feed, so the first message taken is the one after it.
    for (unsigned char b : Bytes{'1', '2', '3', '4', '5', '6', '7', '8', 0x0D, 0x0A, 'o', 'k', 0x0D, 0x0A}) {
        framer.putNextRecvByte(b);
    }
    EXPECT_EQ(take(receive), (Bytes{'o', 'k'}));
}

namespace {

// Every message the framer committed, in order.
std::vector<Bytes> takeAll(RingBufferC& ring)
{
    std::vector<Bytes> messages;
    // An empty result can serve as the end, because the framer doesn't commit empty messages.
    for (Bytes m = take(ring); !m.empty(); m = take(ring)) {
        messages.push_back(m);
    }
    return messages;
}

} // namespace

TEST(SerialFramer, BytesGivenAtOnceCommitWhatTheyCommitOneByOne)
{
    struct Case
    {
        const char* name;
        Bytes wire;
    };
    const Bytes longRun(30, 'r');
    Bytes overlong = longRun;
    overlong.insert(overlong.end(), {0x0D, 0x0A, 'o', 'k', 0x0D, 0x0A});
    Bytes escapesInARun = {'a', 'b', 0xDD, 0x02, 'c', 0xDD, 0xDD, 'd', 0x0D, 0x0A};
    // Nothing is taken in between, so the first five bytes still fill the ring when the 6 arrives.
    Bytes exactFit = {'1', '2', '3', '4', '5', 0x0D, 0x0A, '6', 0x0D, 0x0A};
    // The 6 is one byte too many, so the escape pair meets a framer that is already discarding.
    Bytes overflowThenEscape = {'1', '2', '3', '4', '5', '6', 0xDD, 0x02, 0x0D, 0x0A, 'x', 0x0D, 0x0A};
    const Case cases[] = {
        {"a run longer than the ring is discarded up to its line feed", overlong},
        {"escapes between runs", escapesInARun},
        {"a message that fills the ring, then a byte that no longer fits", exactFit},
        {"an overflow inside a run, then an escape while discarding", overflowThenEscape},
        {"an overflow inside a run that goes on past a line feed",
         {'1', '2', '3', '4', '5', '6', 0x0A, 'o', 0x0D, 0x0A}},
        {"a broken escape and a CR without LF", {'a', 0xDD, 0x41, 'b', 0x0D, 'x', 0x0D, 0x0A}},
        {"line feeds alone and an unfinished message", {0x0A, 'a', 0x0A, 0x0D, 0x0A, 'b', 'c'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Room for a five-byte message: the long ones overflow it.
        MAL::UTI::FixedSizeRingBufferC<8> byteByByte, atOnce;
        Ring transmit;
        // Only the receiving side is compared, so both framers can share one transmit ring that
        // stays empty.
        MAL::UTI::SerialFramerC single(transmit, byteByByte), bulk(transmit, atOnce);
        for (unsigned char b : c.wire) {
            single.putNextRecvByte(b);
        }
        bulk.putRecvBytes(c.wire.data(), static_cast<unsigned int>(c.wire.size()));
        // The byte-by-byte result is the yardstick: this test shows that both ways agree, while
        // the tests above pin down the actual messages.
        const std::vector<Bytes> expected = takeAll(byteByByte);
        EXPECT_EQ(takeAll(atOnce), expected);
        // The unfinished message goes on in the same state either way.
        const Bytes end = {'z', 0x0D, 0x0A};
        for (unsigned char b : end) {
            single.putNextRecvByte(b);
        }
        // The last case leaves b and c open, so this call has to finish a message begun in the one
        // before.
        bulk.putRecvBytes(end.data(), static_cast<unsigned int>(end.size()));
        EXPECT_EQ(takeAll(atOnce), takeAll(byteByByte));
    }
}

TEST(SerialFramer, EmptyTransmitBufferLeavesItsReadSemaphoreFree)
{
    Ring transmit, receive;
    MAL::TSK::SemaphoreC semaphore;
    transmit.setReadSemaphore(&semaphore);
    MAL::UTI::SerialFramerC framer(transmit, receive);
    unsigned char byte = 0;
    EXPECT_FALSE(framer.getNextSendByte(byte));
    // The wait with no timeout succeeds only if the framer gave the semaphore back after finding
    // nothing to send. The signal then undoes the wait.
    EXPECT_TRUE(semaphore.wait(0));
    semaphore.signal();
}

TEST(SerialLink, TwoConnectionsOverMemoryPortsCarryMessagesBothWays)
{
    BSS::BIO::ReaderC readerA, readerB;
    // The wires cross over: what a writes reaches readerB, where b listens, and the other way
    // round.
    MemoryWire toB(readerB), toA(readerA);
    LinkEnd a(toB, readerA);
    LinkEnd b(toA, readerB);
    exchangeBothWays(a, b, [](RingBufferC& ring) { return ring.getMsgLen() != 0; });
}

namespace {
// Keeps every write it is given, and answers each with the given result.
class RecordingWriter : public BSS::BIO::WriterC
{
public:
    explicit RecordingWriter(int result = 0) : m_iResult(result) {}
    int write(const unsigned char* data, unsigned short length) override
    {
        // Copied, because the data pointer belongs to the caller and need not stay valid after the
        // call.
        writes.emplace_back(data, data + length);
        return m_iResult;
    }
    std::vector<Bytes> writes;

private:
    int m_iResult;
};
} // namespace

TEST(SerialLink, SendsAMessageInChunksOfTheStuffedBytesAndPassesOnAFailedWrite)
{
    BSS::BIO::ReaderC unused;
    Ring transmit, receive;
    Bytes payload(150, 0x41);
    payload[10] = 0x0D;
    payload[20] = 0xDD;
    RecordingWriter writer;
    // There is no init here: sending works from construction on, and init matters for receiving
    // alone.
    MAL::HAL::ReaderConnectionC connection(writer, unused, transmit, receive);
    put(transmit, payload);
    Bytes wire;
    for (const Bytes& w : writer.writes) {
        EXPECT_LE(w.size(), 64u);
        wire.insert(wire.end(), w.begin(), w.end());
    }
    EXPECT_EQ(writer.writes.size(), 3u); // 152 stuffed bytes and CR LF: 64, 64, 26
    Ring scratchT, scratchR;
    MAL::UTI::SerialFramerC framer(scratchT, scratchR);
    put(scratchT, payload);
    EXPECT_EQ(wire, drainFramer(framer));

    RecordingWriter failing(-3);
    Ring t2, r2;
    MAL::HAL::ReaderConnectionC broken(failing, unused, t2, r2);
    t2.setRingBufferReader(nullptr); // sent below by hand, to see the result
    put(t2, Bytes{1, 2, 3});
    EXPECT_EQ(broken.send(), -3);
    EXPECT_EQ(failing.writes.size(), 1u);
    // A message whose write failed is not kept for another try: it has left the ring, and the next
    // send finds nothing.
    EXPECT_EQ(t2.getAllocSpace(), 0u);
    EXPECT_EQ(broken.send(), 0); // nothing left to send
}

TEST(SerialLink, ReceivesOnlyBetweenInitAndCleanup)
{
    BSS::BIO::ReaderC readerA, readerB;
    MemoryWire toB(readerB), toA(readerA);
    LinkEnd a(toB, readerA);
    {
        Ring transmit, receive;
        // Listens on readerB, which is where the bytes sent by a arrive.
        MAL::HAL::ReaderConnectionC idle(toA, readerB, transmit, receive);
        put(a.transmit, Bytes{1, 2, 3});
        EXPECT_EQ(receive.getAllocSpace(), 0u);
        idle.init(0);
        put(a.transmit, Bytes{4});
        // The 4 comes first, so what arrived before init was dropped and not held back for later.
        EXPECT_EQ(take(receive), Bytes{4});
        idle.cleanup(0);
        put(a.transmit, Bytes{5});
        EXPECT_EQ(receive.getAllocSpace(), 0u);
    }
}

TEST(SerialLink, TwoConnectionsOverAPseudoTerminalPair)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    // The slave side can be opened only after grantpt and unlockpt.
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    // Raw mode also switches off echo, which would send the master's bytes straight back to it.
    termios raw{};
    ASSERT_EQ(tcgetattr(slave, &raw), 0);
    cfmakeraw(&raw); // the line discipline would otherwise turn CR into LF
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);
    {
        // The inner block ends the connections first and then the ports with their threads, so
        // both descriptors are idle when they are closed below.
        DescriptorPort masterPort(master), slavePort(slave);
        LinkEnd a(masterPort, masterPort);
        LinkEnd b(slavePort, slavePort);
        exchangeBothWays(
            a, b, [](RingBufferC& ring) { return waitUntil([&ring] { return ring.getMsgLen() != 0; }); });
    }
    close(slave);
    close(master);
}
