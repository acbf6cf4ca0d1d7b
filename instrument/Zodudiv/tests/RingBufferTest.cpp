/*
 * Tests the message ring buffer, its read and write guards and the CRC-16 routine. A message is a
 * two-byte length followed by its payload; it is built between startWriting and endWriting and
 * consumed between startReading and endReading, which frees it. Most cases run on a small buffer
 * whose indices are first moved close to the end of the storage, so that lengths, payloads,
 * injected bytes and checksums cross the wrap point. Further tests install semaphores and a reader
 * to be notified, and the last one runs a writer thread against a reader thread.
 */
#include "Mal/Mal_Tsk/MAL_TSK_Semaphore.h"
#include "Mal/Mal_Uti/MAL_UTI_Crc16.h"
#include "Mal/Mal_Uti/MAL_UTI_FixedSizeRingBuffer.h"
#include "Mal/Mal_Uti/MAL_UTI_RingBufferLocks.h"
#include "testsupport/AssertRecorder.h"

#include <gtest/gtest.h>

#include <deque>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

using MAL::UTI::CRC16C;
using MAL::UTI::RingBufferC;
using MAL::UTI::RingBufferReadLockC;
using MAL::UTI::RingBufferWriteLockC;
using Bytes = std::vector<unsigned char>;
using testsupport::AssertRecorder;

namespace {

// Reference CRC-16/ARC, bit by bit.
unsigned short bitwiseCrc(const Bytes& data)
{
    unsigned short crc = 0;
    for (unsigned char b : data) {
        // Bytes enter at the low end and are shifted out to the right. Working without a table
        // keeps this independent of the routine under test, so both cannot share a wrong table
        // entry.
        crc ^= b;
        for (int i = 0; i < 8; ++i) {
            crc = (crc & 1) ? static_cast<unsigned short>((crc >> 1) ^ 0xA001)
                            : static_cast<unsigned short>(crc >> 1);
        }
    }
    return crc;
}

// Steps of 7 modulo 256 repeat after 256 bytes at the earliest, so a shifted, lost or doubled byte
// changes the result. Another seed tells two messages apart: seed 50 gives 50, 57, 64, 71.
Bytes pattern(unsigned int count, unsigned char seed = 1)
{
    Bytes out(count);
    for (unsigned int i = 0; i < count; ++i) {
        out[i] = static_cast<unsigned char>(seed + i * 7);
    }
    return out;
}

// Writes one whole message and returns whether it was committed. A full buffer gives false and
// leaves no part of the message behind, so the caller may simply try again.
bool put(RingBufferC& buffer, const Bytes& payload)
{
    if (!buffer.startWriting()) {
        buffer.endWriting();
        return false;
    }
    // The result can be dropped: once a write has failed, endWriting fails too.
    buffer.write(payload.data(), static_cast<unsigned int>(payload.size()));
    return buffer.endWriting();
}

// Reads and frees the next message, or returns an empty vector when there is none.
Bytes take(RingBufferC& buffer)
{
    const int length = buffer.startReading();
    Bytes out(length > 0 ? length : 0);
    if (length > 0) {
        EXPECT_TRUE(buffer.read(out.data(), length, true));
    }
    // Called for length 0 as well, because startReading on an empty buffer still takes the read
    // semaphore.
    buffer.endReading();
    return out;
}

// Moves the indices of an empty buffer to the given storage position.
void advanceTo(RingBufferC& buffer, unsigned int position)
{
    // Needs a buffer whose indices are at 0. The two length bytes plus a payload of position - 2
    // move them to position: for 31 that is a payload of 29, the largest that fits into 32 bytes.
    // Positions below 3 would need an empty payload, which is no message, so the indices stay put.
    if (position < 3) {
        return;
    }
    ASSERT_TRUE(put(buffer, Bytes(position - 2, 0xEE)));
    ASSERT_EQ(take(buffer).size(), position - 2);
}

// Counts the notifications. The tests read the count on the writing thread right after endWriting,
// so the call has to come from within endWriting.
class CountingReader : public MAL::UTI::RingBufferReaderI
{
public:
    void onNewDataAvailable(unsigned short, unsigned int) override { ++count; }
    int count = 0;
};

} // namespace

TEST(Crc16, ArcCheckValueTableMatchesBitwiseAndSkipWindow)
{
    const std::string check = "123456789";
    unsigned short crc = 0;
    // 0xBB3D is the published check value of CRC-16/ARC for these nine digits.
    CRC16C::calc(reinterpret_cast<const unsigned char*>(check.data()), 9, crc);
    EXPECT_EQ(crc, 0xBB3D);
    const Bytes data = pattern(300);
    crc = 0;
    CRC16C::calc(data.data(), 300, crc);
    EXPECT_EQ(crc, bitwiseCrc(data));

    // The window starts at index 2 and is 2 long, so 0xAA and 0xBB drop out and the nine digits
    // give the same check value.
    Bytes withHole = {'1', '2', 0xAA, 0xBB, '3', '4', '5', '6', '7', '8', '9'};
    crc = 0;
    CRC16C::calc(withHole.data(), static_cast<unsigned int>(withHole.size()), crc, 2, 2);
    EXPECT_EQ(crc, 0xBB3D);
}

TEST(RingBuffer, EdgeCases)
{
    // Being constexpr, S can be used in the lambdas below although they capture nothing.
    constexpr unsigned int S = 32;
    struct Case
    {
        const char* name;
        std::function<void(RingBufferC&)> run;
    };
    const std::vector<Case> cases = {
        {"largest payload fits an empty buffer",
         [](RingBufferC& b) {
             // 2 + 29 = 31 bytes use up the free space of a 32-byte buffer, so one storage byte
             // stays unused. The next case needs exactly 32 and fails.
             EXPECT_TRUE(put(b, pattern(S - 3)));
             EXPECT_EQ(b.getFreeSpace(), 0u);
             EXPECT_EQ(take(b), pattern(S - 3));
         }},
        {"one byte more fails and leaves it empty",
         [](RingBufferC& b) {
             EXPECT_FALSE(put(b, pattern(S - 2)));
             EXPECT_EQ(b.getAllocSpace(), 0u);
             EXPECT_EQ(b.startReading(), 0);
             b.endReading();
         }},
        {"length field split over the wrap point",
         [](RingBufferC& b) {
             // The length field takes positions 31 and 0, and the payload starts at 1.
             advanceTo(b, S - 1);
             const Bytes payload = pattern(20);
             EXPECT_TRUE(put(b, payload));
             EXPECT_EQ(take(b), payload);
         }},
        {"endWriting right after startWriting",
         [](RingBufferC& b) {
             CountingReader reader;
             b.setRingBufferReader(&reader);
             EXPECT_TRUE(b.startWriting());
             // A message without payload is not committed: the reader hears nothing and the two
             // length bytes are given back.
             EXPECT_FALSE(b.endWriting());
             EXPECT_EQ(reader.count, 0);
             EXPECT_EQ(b.getAllocSpace(), 0u);
             // The buffer outlives this local reader, so the pointer is taken out before the
             // reader goes.
             b.setRingBufferReader(nullptr);
         }},
        {"a failed write stays failed",
         [](RingBufferC& b) {
             ASSERT_TRUE(b.startWriting());
             EXPECT_TRUE(b.write(pattern(4).data(), 4));
             EXPECT_FALSE(b.write(pattern(S).data(), S));
             // One byte would fit, but the failed write before it has spoiled the message.
             // endWriting then drops the four bytes already written as well, and the buffer is
             // ready for a new message.
             EXPECT_FALSE(b.write(pattern(1).data(), 1));
             EXPECT_FALSE(b.endWriting());
             EXPECT_EQ(b.getAllocSpace(), 0u);
             EXPECT_TRUE(put(b, pattern(3)));
         }},
        {"write without an open message or with null data fails",
         [](RingBufferC& b) {
             EXPECT_FALSE(b.write(pattern(1).data(), 1));
             ASSERT_TRUE(b.startWriting());
             EXPECT_FALSE(b.write(nullptr, 1));
             EXPECT_FALSE(b.endWriting());
         }},
        {"overwrite inject keeps length and write index",
         [](RingBufferC& b) {
             // The length lies at 28 and 29 and the payload at 30, 31, 0, 1, 2, 3, so offset 3 is
             // found at position 1, behind the wrap point.
             advanceTo(b, S - 4);
             ASSERT_TRUE(b.startWriting());
             ASSERT_TRUE(b.write(pattern(6).data(), 6));
             const unsigned int alloc = b.getAllocSpace();
             const unsigned char two[2] = {0x55, 0x66};
             EXPECT_TRUE(b.inject(two, 2, 3, false));
             // Overwriting replaces bytes in place, so neither the length nor the space in use may
             // change.
             EXPECT_EQ(b.getWriteMsgLen(), 6);
             EXPECT_EQ(b.getAllocSpace(), alloc);
             EXPECT_TRUE(b.endWriting());
             Bytes expected = pattern(6);
             expected[3] = 0x55;
             expected[4] = 0x66;
             EXPECT_EQ(take(b), expected);
         }},
        {"overwrite inject past the written payload fails the message",
         [](RingBufferC& b) {
             ASSERT_TRUE(put(b, pattern(3, 9)));
             ASSERT_TRUE(b.startWriting());
             ASSERT_TRUE(b.write(pattern(4).data(), 4));
             const unsigned char three[3] = {1, 2, 3};
             // The offset is valid, but 2 + 3 = 5 runs past the 4 bytes written. This spoils the
             // open message, while the one committed before it stays readable.
             EXPECT_FALSE(b.inject(three, 3, 2, false));
             EXPECT_FALSE(b.write(pattern(1).data(), 1));
             EXPECT_FALSE(b.endWriting());
             EXPECT_EQ(take(b), pattern(3, 9));
             EXPECT_EQ(b.getAllocSpace(), 0u);
         }},
        {"inject at an offset beyond the payload leaves the message open",
         [](RingBufferC& b) {
             ASSERT_TRUE(b.startWriting());
             ASSERT_TRUE(b.write(pattern(2).data(), 2));
             const unsigned char one = 9;
             // Offset 3 lies beyond the 2 bytes written. Unlike an overrun from a valid offset,
             // this is refused without harm to the message, and writing goes on.
             EXPECT_FALSE(b.inject(&one, 1, 3, false));
             EXPECT_TRUE(b.write(&one, 1));
             EXPECT_TRUE(b.endWriting());
         }},
        {"insert inject across the wrap point",
         [](RingBufferC& b) {
             // The payload starts at 29. Inserting two bytes at offset 1 puts them at 30 and 31
             // and moves the five bytes behind them to 0 and up, so the shift itself crosses the
             // wrap point.
             advanceTo(b, S - 5);
             ASSERT_TRUE(b.startWriting());
             ASSERT_TRUE(b.write(pattern(6).data(), 6));
             const unsigned char two[2] = {0xA1, 0xA2};
             EXPECT_TRUE(b.inject(two, 2, 1, true));
             EXPECT_TRUE(b.endWriting());
             Bytes expected = pattern(6);
             expected.insert(expected.begin() + 1, {0xA1, 0xA2});
             EXPECT_EQ(take(b), expected);
         }},
        {"reads past the message fail and keep the cursor",
         [](RingBufferC& b) {
             ASSERT_TRUE(put(b, pattern(4)));
             // With a second message behind the first, a read of 5 would find bytes to return; it
             // must stop at the message end and not at the end of the data.
             ASSERT_TRUE(put(b, pattern(4, 50)));
             ASSERT_EQ(b.startReading(), 4);
             unsigned char out[8];
             EXPECT_FALSE(b.read(out, 5, true));
             EXPECT_EQ(b.getRemainingDataSize(), 4u);
             EXPECT_TRUE(b.read(out, 4, true));
             EXPECT_EQ(b.getRemainingDataSize(), 0u);
             b.endReading();
             EXPECT_EQ(take(b), pattern(4, 50));
         }},
        {"second startReading during a read returns 0 and disturbs nothing",
         [](RingBufferC& b) {
             ASSERT_TRUE(put(b, pattern(5)));
             ASSERT_EQ(b.startReading(), 5);
             unsigned char first = 0;
             // One byte is read first, so a second start that rewound the cursor would show 5
             // remaining bytes, not 4.
             ASSERT_TRUE(b.read(&first, 1, true));
             EXPECT_EQ(b.startReading(), 0);
             EXPECT_EQ(b.getRemainingDataSize(), 4u);
             b.endReading();
         }},
        {"write checksum over a wrapping message equals the plain one",
         [](RingBufferC& b) {
             // The length lies at 29 and 30, so the payload wraps after its first byte at 31.
             advanceTo(b, S - 3);
             const Bytes payload = pattern(10);
             ASSERT_TRUE(b.startWriting());
             ASSERT_TRUE(b.write(payload.data(), 10));
             // Here -1 with length 0 means that nothing is skipped.
             EXPECT_EQ(b.calcWriteCheckSum(-1, 0), bitwiseCrc(payload));
             Bytes skipped = payload;
             skipped.erase(skipped.begin() + 2, skipped.begin() + 5);
             EXPECT_EQ(b.calcWriteCheckSum(2, 3), bitwiseCrc(skipped));
             ASSERT_TRUE(b.endWriting());
             ASSERT_EQ(b.startReading(), 10);
             EXPECT_EQ(b.calcReadCheckSum(0, 0, 0), bitwiseCrc(payload));
             // The last argument is the offset where the sum starts, and the skip window counts
             // from there: start 1 plus skip 1 leaves out offsets 2 to 4, so bytes 1 and 5 to 9
             // remain.
             EXPECT_EQ(b.calcReadCheckSum(1, 3, 1), bitwiseCrc(Bytes{payload[1], payload[5], payload[6],
                                                                     payload[7], payload[8], payload[9]}));
             // Starting at the end of the message covers no bytes, so the initial 0 comes back.
             EXPECT_EQ(b.calcReadCheckSum(0, 0, 10), 0);
             b.endReading();
         }},
        {"a skip window before the wrap point leaves the bytes after it counted",
         [](RingBufferC& b) {
             // Offsets 0 to 4 lie at 27 to 31 and the other five from 0 on. The window covers
             // offsets 1 and 2, so it ends before the wrap and must not swallow anything behind
             // it.
             advanceTo(b, S - 7);
             const Bytes payload = pattern(10);
             ASSERT_TRUE(b.startWriting());
             ASSERT_TRUE(b.write(payload.data(), 10));
             Bytes skipped = payload;
             skipped.erase(skipped.begin() + 1, skipped.begin() + 3);
             EXPECT_EQ(b.calcWriteCheckSum(1, 2), bitwiseCrc(skipped));
             ASSERT_TRUE(b.endWriting());
             ASSERT_EQ(b.startReading(), 10);
             EXPECT_EQ(b.calcReadCheckSum(1, 2, 0), bitwiseCrc(skipped));
             b.endReading();
         }},
        {"transferred read guard frees once",
         [](RingBufferC& b) {
             ASSERT_TRUE(put(b, pattern(4)));
             ASSERT_TRUE(put(b, pattern(3, 30)));
             {
                 RingBufferReadLockC first(b);
                 EXPECT_EQ(first.getMessageLength(), 4);
                 // Copying a guard moves the open read to the copy and empties the source, so one
                 // guard at a time is in charge of endReading.
                 RingBufferReadLockC second(first);
                 EXPECT_EQ(first.getRemainingDataSize(), 0u);
                 EXPECT_EQ(second.getRemainingDataSize(), 4u);
                 RingBufferReadLockC third;
                 third = second;
                 // Assigning a guard to itself must not end or lose the read it holds.
                 third = third;
             }
             // If two guards had ended the read, the second message would be gone as well.
             EXPECT_EQ(take(b), pattern(3, 30));
             EXPECT_EQ(b.getAllocSpace(), 0u);
         }},
        {"write guard commits on destruction, transferred once",
         [](RingBufferC& b) {
             {
                 RingBufferWriteLockC first(b);
                 ASSERT_TRUE(first.isStarted());
                 b.write(pattern(3).data(), 3);
                 RingBufferWriteLockC second(first);
                 EXPECT_FALSE(first.isStarted());
                 // The emptied guard reports false and leaves the message open; it is committed
                 // when second goes out of scope.
                 EXPECT_FALSE(first.endWriting());
             }
             EXPECT_EQ(take(b), pattern(3));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new buffer for each case puts the indices at 0, which advanceTo relies on.
        MAL::UTI::FixedSizeRingBufferC<S> buffer;
        c.run(buffer);
    }
}

TEST(RingBuffer, ReadSemaphoreStaysTakenUntilEndReadingAndNestedStartDoesNotDeadlock)
{
    MAL::UTI::FixedSizeRingBufferC<64> buffer;
    MAL::TSK::SemaphoreC semaphore;
    buffer.setReadSemaphore(&semaphore);
    // A length of 0 on an empty buffer still owes an endReading, because the semaphore was taken.
    // Leaving it out would block the next reader.
    EXPECT_EQ(buffer.startReading(), 0); // empty, but the semaphore is taken
    EXPECT_FALSE(std::async(std::launch::async, [&] { return semaphore.wait(0); }).get());
    buffer.endReading();

    ASSERT_TRUE(put(buffer, pattern(6)));
    ASSERT_TRUE(put(buffer, pattern(3, 40)));
    ASSERT_EQ(buffer.startReading(), 6);
    // This 0 differs from the one of an empty buffer: an extra endReading here would end the outer
    // read and free its message too early.
    EXPECT_EQ(buffer.startReading(), 0); // same thread: at once, and it asks for no endReading
    {
        MAL::UTI::RingBufferReadLockC nested(buffer); // holds nothing, so its end ends nothing
        EXPECT_EQ(nested.getBuffer(), nullptr);
        EXPECT_EQ(nested.getMessageLength(), 0u);
    }
    // All six bytes are still there, so neither the nested start nor the nested guard moved or
    // ended the outer read.
    EXPECT_EQ(buffer.getRemainingDataSize(), 6u);
    std::atomic<bool> otherGotIn{false};
    Bytes otherRead;
    // This reader has to wait inside startReading until the outer read ends. otherRead needs no
    // lock, since it is looked at after the join.
    std::thread other([&] {
        otherRead = take(buffer);
        otherGotIn = true;
    });
    EXPECT_FALSE(otherGotIn.load());
    Bytes out(6);
    EXPECT_TRUE(buffer.read(out.data(), 6, true));
    EXPECT_EQ(out, pattern(6));
    buffer.endReading(); // the read's own end frees its message and gives the semaphore back
    other.join();
    EXPECT_TRUE(otherGotIn.load());
    EXPECT_EQ(otherRead, pattern(3, 40)); // the next message is read
    EXPECT_EQ(buffer.getAllocSpace(), 0u);
    EXPECT_TRUE(semaphore.wait(0)); // free again
    // Puts back the token that the check above took.
    semaphore.signal();
}

TEST(RingBuffer, WriteSemaphoreAndReaderNotification)
{
    MAL::UTI::FixedSizeRingBufferC<64> buffer;
    MAL::TSK::SemaphoreC semaphore;
    // Two signals still leave a single token, so the buffer starts with the semaphore free once.
    semaphore.signal();
    semaphore.signal();
    buffer.setWriteSemaphore(&semaphore);
    CountingReader reader;
    buffer.setRingBufferReader(&reader);
    ASSERT_TRUE(buffer.startWriting());
    EXPECT_FALSE(std::async(std::launch::async, [&] { return semaphore.wait(0); }).get());
    // The temporary vector lives until the end of the statement, which is long enough for the
    // write to copy from it.
    buffer.write(pattern(2).data(), 2);
    EXPECT_TRUE(buffer.endWriting());
    EXPECT_EQ(reader.count, 1);
    // endWriting gave back exactly one token: the first wait succeeds and the second fails.
    EXPECT_TRUE(semaphore.wait(0));
    EXPECT_FALSE(semaphore.wait(0));
    semaphore.signal();
}

TEST(RingBuffer, BrokenExpectationsAreAsserted)
{
    AssertRecorder asserts;
    MAL::UTI::FixedSizeRingBufferC<32> buffer;
    ASSERT_TRUE(put(buffer, pattern(4)));
    ASSERT_EQ(buffer.startReading(), 4);
    // Offset 20 lies outside the message of 4 bytes, which sets off the assertion. The first
    // recorded entry is the one compared.
    buffer.restartReading(20);
    buffer.endReading();
    ASSERT_FALSE(asserts.entries().empty());
    EXPECT_EQ(asserts.entries()[0].text, "ok");
    EXPECT_EQ(asserts.entries()[0].line, 406);
    EXPECT_EQ(asserts.entries()[0].file, "Zodudiv/Source/Mal/Mal_Uti/MAL_UTI_RingBuffer");
}

TEST(RingBuffer, WriterAndReaderThreadsAgreeWithAReferenceQueue)
{
    // No semaphore is set, so one writer and one reader must get along without a lock. A message
    // takes at most 62 bytes, so several fit at once and their start positions shift from round to
    // round.
    MAL::UTI::FixedSizeRingBufferC<257> buffer;
    constexpr int messages = 20000;
    std::vector<Bytes> sent;
    // A fixed seed gives the same messages in every run.
    std::mt19937 rng(1234);
    for (int i = 0; i < messages; ++i) {
        // Between 1 and 60 bytes: an empty message would not be committed, and the writer would
        // retry it forever.
        Bytes m(1 + rng() % 60);
        for (auto& b : m) {
            b = static_cast<unsigned char>(rng());
        }
        sent.push_back(m);
    }
    std::thread writer([&] {
        for (const Bytes& m : sent) {
            // A refused put leaves nothing behind, so the whole message is sent again once the
            // reader has made room.
            while (!put(buffer, m)) {
                std::this_thread::yield();
            }
        }
    });
    std::vector<Bytes> received;
    while (received.size() < sent.size()) {
        const int length = buffer.startReading();
        if (length > 0) {
            Bytes m(length);
            ASSERT_TRUE(buffer.read(m.data(), length, true));
            received.push_back(m);
        }
        // Also ends the read when nothing was there, and before the thread yields.
        buffer.endReading();
        if (length == 0) {
            std::this_thread::yield();
        }
    }
    writer.join();
    // Content and order must both match, so a lost, doubled or torn message fails here.
    EXPECT_EQ(received, sent);
}
