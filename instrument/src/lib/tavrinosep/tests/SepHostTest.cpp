/*
 * Exercises the I2C master connection, its in-memory transport, the GPIO activator and the
 * complete host against simulated slaves. The Link tests run once per transport and call poll()
 * themselves, so the exact order of transactions can be compared. The Host tests keep a real
 * polling thread running, send commands through the channel and exchange the slave at address 0x20
 * under it. A Host test that joins this thread itself has to leave a joinable one behind, because
 * the fixture's destructor joins again.
 */
#include "tavrinosep/SepHost.h"
#include "Mal/Mal_Uti/MAL_UTI_RingBufferLocks.h"
#include "Sep/SEP_Command.h"
#include "tavdevsim/SepSlave.h"
#include "tavdevsim/SimBoard.h"
#include "tavrinolog/LogRecord.h"
#include "tavrinolog/TavrinoLogger.h"
#include "tavrinosep/GpioActivator.h"
#include "tavrinosep/InMemRWI.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <thread>

using tavdevsim::SepSlave;
using tavdevsim::SimBoard;
using tavdevsim::Transaction;
using tgx::tavrinosep::I2CMasterConnectionC;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The values step by 7 modulo 256 (1, 8, 15, ...) and repeat only after 256 bytes, so data shifted
// by less than that does not compare equal.
Bytes pattern(std::size_t size)
{
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) {
        out[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }
    return out;
}

// Keeps every transaction in the board's form and can shorten the next read of a message.
class RecordingRWI : public I2CMasterConnectionC::ReadWriteI
{
public:
    explicit RecordingRWI(I2CMasterConnectionC::ReadWriteI& inner) : m_inner(inner) {}
    int write(unsigned char* data, unsigned int length) override
    {
        const int result = m_inner.write(data, length);
        // Logged after the inner call with every byte offered, even when the result reports fewer
        // or a failure.
        log.push_back({Transaction::I2cWrite, 0, 0x20, Bytes(data, data + length), result});
        return result;
    }
    int read(unsigned char* buffer, unsigned int length) override
    {
        // Status and length reads ask for 1 and 2 bytes and pass unchanged; only longer reads, the
        // message bodies, are cut. With shortNext at 10, a 40-byte body is read as 10 bytes, which
        // the connection takes as a read error.
        const unsigned int asked =
            length > 2 && shortNext > 0 ? std::min<unsigned>(length, shortNext) : length;
        // Good for one body read, so the message after the shortened one arrives whole.
        if (length > 2) {
            shortNext = 0;
        }
        const int result = m_inner.read(buffer, asked);
        // A negative result is recorded with no bytes; without the max the range would end before
        // it begins.
        log.push_back({Transaction::I2cRead, 0, 0x20, Bytes(buffer, buffer + std::max(result, 0)), result});
        return result;
    }
    std::vector<Transaction> log;
    unsigned shortNext = 0;

private:
    I2CMasterConnectionC::ReadWriteI& m_inner;
};

// A master connection polled by the test itself, on the board's bus 0 at 0x20 (false) or on an in-memory
// slave framer (true).
struct Link : testing::TestWithParam<bool>
{
    Link() { board.addI2cSlave(0, 0x20, slave); }

    // Returns what was recorded since the last call and clears it, so a call with its result
    // dropped marks the start of a new recording.
    std::vector<Transaction> traffic()
    {
        auto all = recorder.log;
        recorder.log.clear();
        return all;
    }
    Bytes take()
    {
        // The lock spans both the length query and the read, so the length belongs to the message
        // that is read.
        MAL::UTI::RingBufferReadLockC lock(receive);
        Bytes out(lock.getMessageLength());
        if (!out.empty()) {
            receive.read(out.data(), static_cast<unsigned>(out.size()), true);
        }
        return out;
    }
    static void put(MAL::UTI::RingBufferC& ring, const Bytes& message)
    {
        // The message ends when the lock leaves its scope. On the transmit ring this also sends
        // the frame before put() returns, which is why the tests can look at the traffic right
        // after it without calling send().
        MAL::UTI::RingBufferWriteLockC lock(ring);
        ring.write(message.data(), static_cast<unsigned>(message.size()));
    }
    void put(const Bytes& message) { put(transmit, message); }
    void queue(const Bytes& message)
    {
        // Puts a message where the master's next poll finds it: in the framer's outgoing ring or
        // in the board slave's queue.
        if (GetParam()) {
            put(slaveTransmit, message);
        } else {
            slave->queueRaw(message);
        }
    }
    unsigned pending() const { return GetParam() ? framer.getPending() : slave->pending(); }

    // Members are built in this order and destroyed in reverse, so each one must stay below those
    // it refers to: the scope below the board, the framer below its rings, the recorder below both
    // transports and the connection last.
    SimBoard board;
    tgx::devio::BackendScope scope{board};
    tgx::TavrinoLogger logger{"septest"};
    std::shared_ptr<SepSlave> slave = std::make_shared<SepSlave>();
    // Named from the slave's side: what lies in slaveTransmit is what the master reads.
    MAL::UTI::FixedSizeRingBufferC<16384> slaveTransmit;
    MAL::UTI::FixedSizeRingBufferC<16384> slaveReceive;
    MAL::HAL::I2cFramerC framer{slaveTransmit, slaveReceive};
    tgx::tavrinosep::InMemRWI inMemory{framer};
    tgx::tavrinosep::LinuxI2CRWI bus{tgx::SystemI2C::Bus0, 0x20, logger};
    RecordingRWI recorder{GetParam() ? static_cast<I2CMasterConnectionC::ReadWriteI&>(inMemory)
                                     : static_cast<I2CMasterConnectionC::ReadWriteI&>(bus)};
    MAL::UTI::FixedSizeRingBufferC<16384> transmit;
    MAL::UTI::FixedSizeRingBufferC<16384> receive;
    I2CMasterConnectionC connection{logger, transmit, receive, recorder, nullptr};
};

} // namespace

TEST_P(Link, FramesGoOutInWritesOfAtMost128AndOneStatusRead)
{
    for (const std::size_t size : {128u, 129u}) {
        SCOPED_TRACE(size);
        traffic();
        put(pattern(size));
        const auto t = traffic();
        std::vector<std::size_t> writes;
        for (const auto& x : t) {
            if (x.kind == Transaction::I2cWrite) {
                writes.push_back(x.bytes.size());
            }
        }
        // 128 bytes fill one write exactly, while 129 leave a remainder of one byte for a second
        // write.
        const std::vector<std::size_t> expected =
            size == 128 ? std::vector<std::size_t>{128} : std::vector<std::size_t>{128, 1};
        EXPECT_EQ(writes, expected);
        ASSERT_FALSE(t.empty());
        EXPECT_EQ(t.back().kind, Transaction::I2cRead);
        // The status read comes after the last write, once for the whole frame; 0x06 is c_stored.
        EXPECT_EQ(t.back().bytes, Bytes{0x06});
        EXPECT_EQ(transmit.getAllocSpace(), 0u);
    }
}

TEST_P(Link, ThreeMessagesAreDrainedInOnePollAndLength4096IsTaken)
{
    // 4096 is c_maxMessage, the largest body a poll accepts. The three messages add up to 4104
    // bytes, less than the receive ring holds, so the poll is not ended early by its bound.
    for (const std::size_t size : {3u, 4096u, 5u}) {
        queue(pattern(size));
    }
    traffic();
    EXPECT_EQ(connection.poll(), 0u);
    std::vector<std::pair<int, std::size_t>> shape;
    for (const auto& x : traffic()) {
        shape.emplace_back(x.kind, x.kind == Transaction::I2cRead ? x.bytes.size() : x.bytes.size());
    }
    // Each message costs a length read, a body read and a one-byte acknowledgement. The last pair
    // is the length of 0 that ends the poll, which is acknowledged as well.
    const std::vector<std::pair<int, std::size_t>> expected = {
        {Transaction::I2cRead, 2}, {Transaction::I2cRead, 3},    {Transaction::I2cWrite, 1},
        {Transaction::I2cRead, 2}, {Transaction::I2cRead, 4096}, {Transaction::I2cWrite, 1},
        {Transaction::I2cRead, 2}, {Transaction::I2cRead, 5},    {Transaction::I2cWrite, 1},
        {Transaction::I2cRead, 2}, {Transaction::I2cWrite, 1}};
    EXPECT_EQ(shape, expected);
    EXPECT_EQ(take(), pattern(3));
    EXPECT_EQ(take(), pattern(4096));
    EXPECT_EQ(take(), pattern(5));
}

TEST_P(Link, AFailedFetchIsAcknowledgedAndTheNextPollReadsTheNextMessageWhole)
{
    struct Case
    {
        const char* name;
        std::size_t size;
        std::function<void()> arrange;
        const char* text;
    };
    // Filled by the third case's arrange step and deleted in the loop, so that the write lock on
    // the receive ring is held during the first poll only.
    MAL::UTI::RingBufferWriteLockC* held = nullptr;
    const Case cases[] = {
        {"above 4096", 4097, [] {}, "I2CMasterConnection bailout due to too small linbuf"},
        {"short read", 40, [&] { recorder.shortNext = 10; }, "I2CMasterConnection: error during read"},
        {"receive ring cannot open a message", 40,
         [&] { held = new MAL::UTI::RingBufferWriteLockC(receive); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        queue(pattern(c.size));
        // This second message shows whether master and slave are still in step after the first one
        // was lost.
        queue(pattern(7));
        c.arrange();
        // Drops what was recorded up to here, so the counts below cover the failing poll alone.
        traffic();
        testing::internal::CaptureStdout();
        EXPECT_EQ(connection.poll(), I2CMasterConnectionC::c_failed);
        // Has to run while standard output is still captured, or the text would be missing from
        // the search. Each text has its own limiter and occurs in one case, so pacing does not
        // hold it back.
        logger.processPendingMessages();
        EXPECT_NE(testing::internal::GetCapturedStdout().find(c.text), std::string::npos);
        const auto t = traffic();
        ASSERT_FALSE(t.empty());
        EXPECT_EQ(t.back().kind, Transaction::I2cWrite);
        EXPECT_EQ(t.back().bytes, Bytes{0x04});
        // One write means that the failed message was acknowledged exactly once; a second
        // acknowledgement could be taken for a later message.
        const auto writes = std::count_if(
            t.begin(), t.end(), [](const Transaction& x) { return x.kind == Transaction::I2cWrite; });
        EXPECT_EQ(writes, 1);
        // Frees the receive ring for the next poll in the third case; in the other two the pointer
        // is null and delete does nothing.
        delete held;
        held = nullptr;
        EXPECT_EQ(connection.poll(), 0u);
        EXPECT_EQ(take(), pattern(7));
        EXPECT_EQ(pending(), 0u);
    }
}

// Bool() yields false for the board and true for the in-memory framer, and the generator puts the
// transport into the test's name.
INSTANTIATE_TEST_SUITE_P(BoardAndInMemory, Link, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "InMemRWI" : "Board";
                         });

TEST(InMemRWI, DumpsEveryWriteAndFeedsTheFramer)
{
    MAL::UTI::FixedSizeRingBufferC<8192> transmit;
    MAL::UTI::FixedSizeRingBufferC<8192> receive;
    MAL::HAL::I2cFramerC framer(transmit, receive);
    tgx::tavrinosep::InMemRWI rwi(framer);
    unsigned char data[18];
    for (unsigned i = 0; i < 18; ++i) {
        // Gives the letters A to R; the last one is then replaced by 0x01, a byte outside the
        // printable range, which has to show as a dot.
        data[i] = static_cast<unsigned char>(0x41 + i);
    }
    data[17] = 0x01;
    testing::internal::CaptureStdout();
    EXPECT_EQ(rwi.write(data, 18), 18);
    EXPECT_EQ(rwi.write(data, 0), 0);
    // 18 bytes make a full line and one at offset 0010 with two bytes, where blanks fill the other
    // 14 places and the gap after the eighth. The empty write prints its title and a note instead
    // of a line of bytes.
    const std::string expected =
        "inMemRWI write:\n"
        "  0000  41 42 43 44 45 46 47 48  49 4a 4b 4c 4d 4e 4f 50  ABCDEFGHIJKLMNOP\n"
        "  0010  51 01                                             Q.\n"
        "inMemRWI write:\n"
        "  ZERO LENGTH\n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
    unsigned char status = 0;
    EXPECT_EQ(rwi.read(&status, 1), 1);
    // The empty write added no byte to the framer, so the status still answers the 18-byte frame.
    EXPECT_EQ(status, 0x06);
}

TEST(MasterConnection, WithoutTransportEveryTransferFails)
{
    tgx::TavrinoLogger logger("septest");
    MAL::UTI::FixedSizeRingBufferC<1024> transmit;
    MAL::UTI::FixedSizeRingBufferC<1024> receive;
    // This constructor selects the dummy transport, whose read and write both return -1.
    I2CMasterConnectionC connection(logger, transmit, receive, nullptr);
    EXPECT_EQ(connection.poll(), I2CMasterConnectionC::c_failed);
    transmit.startWriting();
    const unsigned char byte = 1;
    transmit.write(&byte, 1);
    transmit.endWriting();
    // A chunk is taken out of the ring before it is written to the bus, so a failed send loses the
    // frame instead of keeping it for another try.
    EXPECT_EQ(transmit.getAllocSpace(), 0u);
}

namespace {

// A host on the board's bus 0 at 0x20 paced by GPIO 504, its thread running.
struct Host : testing::Test
{
    Host()
    {
        board.addI2cSlave(0, 0x20, slave);
        // Started in the body, when all members that run() uses are already built.
        thread = std::thread([this] { host.run(); });
    }
    ~Host() override
    {
        // Without the cancel, run() would go on waiting and the join would not return. The join
        // itself needs a joinable thread, also after a test has ended the host's thread on its
        // own.
        host.cancel();
        thread.join();
    }
    SimBoard board;
    tgx::devio::BackendScope scope{board};
    tgx::TavrinoLogger logger{"septest"};
    std::shared_ptr<SepSlave> slave = std::make_shared<SepSlave>();
    tgx::tavrinosep::GpioActivator activator{logger, 504, tgx::Gpio::Rising};
    tgx::tavrinosep::SepHost host{
        "RangeProbeSepHostLong", logger, tgx::SystemI2C::Bus0, 0x20, activator, nullptr};
    std::thread thread;
};

} // namespace

TEST_F(Host, ACommandGetsItsReply)
{
    slave->onCommand(0x0101, [](const SepSlave::Message& request, Bytes& reply) {
        // Echoes the payload and appends a marker, so the request {1, 2} comes back as 1, 2, 0x55.
        reply = request.payload;
        reply.push_back(0x55);
        return true;
    });
    // The flag starts as false and is set at the top of run(), so this waits for the thread to be
    // under way.
    ASSERT_TRUE(testsupport::waitUntil([&] { return host.isOk(); }));
    SEP::CommandC command(0x0101, host.getChannel(), nullptr);
    const unsigned char payload[2] = {1, 2};
    command.writeBuffer(payload, 2);
    EXPECT_EQ(command.sendAndWait(5000), SEP::SepOk);
    auto& lock = command.getReply().getReadLock();
    unsigned char got[3] = {};
    EXPECT_TRUE(lock.readBuffer(got, 3));
    EXPECT_EQ(got[2], 0x55);
    EXPECT_TRUE(host.isOk());
}

namespace {

// A slave that never stores a frame: status 0x15, and nothing queued.
class RefusingSlave : public tavdevsim::I2cSlaveModel
{
public:
    int write(const std::uint8_t*, std::size_t length) override { return static_cast<int>(length); }
    int read(std::uint8_t* buffer, std::size_t length) override
    {
        // Zeros make a length read announce an empty queue, so polls go on succeeding while sends
        // fail.
        std::fill(buffer, buffer + length, 0);
        // A one-byte read is the status read after a frame; anything but 0x06 makes the send fail.
        if (length == 1) {
            buffer[0] = 0x15;
        }
        return static_cast<int>(length);
    }
};

} // namespace

TEST_F(Host, StatusNotStoredTimesOutAndLeavesOkAlone)
{
    ASSERT_TRUE(testsupport::waitUntil([&] { return host.isOk(); }));
    // Exchanged only after the host is running, under the same address, so the host object stays
    // the same.
    board.addI2cSlave(0, 0x20, std::make_shared<RefusingSlave>());
    SEP::CommandC command(0x0102, host.getChannel(), nullptr);
    const unsigned char payload[3] = {1, 2, 3};
    command.writeBuffer(payload, 3);
    // The refused frame gets no reply, so the command waits out its 200 ms.
    EXPECT_EQ(command.sendAndWait(200), SEP::SepTimeout);
    // The flag follows the result of polls; a failed send does not touch it.
    EXPECT_TRUE(host.isOk());
}

TEST_F(Host, CancelEndsTheThreadNamedWithTheFirst15Characters)
{
    // run() names its thread before it sets the flag, so the name is in place once this returns.
    ASSERT_TRUE(testsupport::waitUntil([&] { return host.isOk(); }));
    bool named = false;
    // Linux lists one directory per thread here, and its comm file holds the thread's name.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        // The fixture's host is called RangeProbeSepHostLong, of which the first 15 characters
        // remain.
        named = named || name == "RangeProbeSepHo";
    }
    EXPECT_TRUE(named);
    host.cancel();
    thread.join();
    // An empty thread for the fixture's destructor to join.
    thread = std::thread([] {});
}

namespace {

// A slave that always has a message: whenever its queue is empty at a length read it queues an event.
class EndlessSlave : public SepSlave
{
public:
    int read(std::uint8_t* buffer, std::size_t length) override
    {
        // A two-byte read asks for the next length. An event is added only when nothing is
        // pending, so a queued command reply is delivered and the poll still does not find an
        // empty queue.
        if (length == 2 && pending() == 0) {
            queueEvent(0x0F01, {1, 2, 3, 4});
            ++announced;
        }
        return SepSlave::read(buffer, length);
    }
    std::atomic<unsigned> announced{0};
};

// A slave that answers garbage: every other length is beyond the read buffer, the others announce 8
// bytes of which it gives 3.
class GarbageSlave : public tavdevsim::I2cSlaveModel
{
public:
    int write(const std::uint8_t*, std::size_t length) override { return static_cast<int>(length); }
    int read(std::uint8_t* buffer, std::size_t length) override
    {
        if (length == 2) {
            // The count starts at 0, so the first length is 0xFFFF, or 65535 and beyond the 4096
            // limit, the second is 8, and so on in turn.
            const bool tooLong = (lengthReads++ % 2) == 0;
            buffer[0] = tooLong ? 0xFF : 8;
            buffer[1] = tooLong ? 0xFF : 0;
            ++(tooLong ? tooLongs : shortReads);
            return 2;
        }
        std::fill(buffer, buffer + length, 0xAA);
        // Gives 3 of the 8 announced bytes, which the poll treats as a read error.
        return static_cast<int>(std::min<std::size_t>(length, 3));
    }
    std::atomic<unsigned> lengthReads{0};
    std::atomic<unsigned> tooLongs{0};
    std::atomic<unsigned> shortReads{0};
};

} // namespace

TEST_F(Host, AnEndlesslyAnnouncingSlaveIsCancelledAndCommandsAreAnsweredBetweenPolls)
{
    ASSERT_TRUE(testsupport::waitUntil([&] { return host.isOk(); }));
    auto endless = std::make_shared<EndlessSlave>();
    endless->onCommand(0x0101, [](const SepSlave::Message& request, Bytes& reply) {
        reply = request.payload;
        return true;
    });
    board.addI2cSlave(0, 0x20, endless);
    // While the line is high the activator returns at once, so polls follow each other without a
    // pause and compete with the senders for the bus.
    board.setGpioLevel(504, 1);
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return endless->announced.load() >= 500; }, std::chrono::seconds(30)));
    // The commands run beside the test, so that a poll which never lets go fails it instead of hanging it.
    std::future<std::vector<int>> answered = std::async(std::launch::async, [this] {
        std::vector<int> results;
        for (unsigned char i = 0; i < 3; ++i) {
            SEP::CommandC command(0x0101, host.getChannel(), nullptr);
            command.writeBuffer(&i, 1);
            // A sender waiting for the bus makes the running poll stop between two messages, which
            // is what lets the command through within its second.
            results.push_back(command.sendAndWait(1000));
        }
        return results;
    });
    const bool commandsDone = answered.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    EXPECT_TRUE(commandsDone) << "the commands never got the bus";
    if (!commandsDone) {
        // A slave with an empty queue and a low line let the running poll finish, so that the
        // get() below can return.
        board.addI2cSlave(0, 0x20, std::make_shared<SepSlave>());
        board.setGpioLevel(504, 0);
    }
    EXPECT_EQ(answered.get(), std::vector<int>(3, SEP::SepOk));
    const unsigned afterCommands = endless->announced.load();
    // Polling goes on after the commands (a loaded machine polls slowly: the deadline is generous).
    EXPECT_TRUE(testsupport::waitUntil([&] { return endless->announced.load() > afterCommands + 10; },
                                       std::chrono::seconds(60)));

    host.cancel();
    // join() has no time limit, so it runs in a task of its own whose future can be waited on with
    // one.
    std::future<void> ended = std::async(std::launch::async, [this] { thread.join(); });
    const bool endedInTime = ended.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    EXPECT_TRUE(endedInTime) << "the polling thread went on after cancel";
    if (!endedInTime) {
        board.addI2cSlave(0, 0x20, std::make_shared<SepSlave>());
        board.setGpioLevel(504, 0);
    }
    // The join has to be complete before the assignment below: assigning to a std::thread that is
    // still joinable terminates the program.
    ended.wait();
    thread = std::thread([] {});
}

TEST_F(Host, AGarbageAnsweringSlaveWritesAFewLinesASecond)
{
    ASSERT_TRUE(testsupport::waitUntil([&] { return host.isOk(); }));
    auto garbage = std::make_shared<GarbageSlave>();
    // Capturing starts before the garbage does, so the first line of each kind, the one without a
    // count, is included.
    testing::internal::CaptureStdout();
    const auto start = std::chrono::steady_clock::now();
    board.addI2cSlave(0, 0x20, garbage);
    board.setGpioLevel(504, 1);
    const bool ran = testsupport::waitUntil(
        [&] { return garbage->tooLongs.load() >= 3000 && garbage->shortReads.load() >= 3000; },
        std::chrono::seconds(60));
    // Ends the polling before the slave's counters are read, so that they no longer move.
    host.cancel();
    thread.join();
    thread = std::thread([] {});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    logger.processPendingMessages();
    const std::string out = testing::internal::GetCapturedStdout();
    // Checked only after the capture has ended and the thread was replaced, so a failure here
    // leaves nothing open for the teardown.
    ASSERT_TRUE(ran);

    struct Kind
    {
        const char* begins;
        unsigned failures;
        unsigned lines = 0;
        std::uint64_t counted = 0;
    };
    Kind kinds[] = {{"I2CMasterConnection bailout due to too small linbuf", garbage->tooLongs.load()},
                    {"I2CMasterConnection: error during read", garbage->shortReads.load()}};
    // Matches a count at the very end of the text, such as " (41 left out)", with or without the
    // line end that one of the two texts carries.
    const std::regex leftOut(R"( \((\d+) left out\)\n?$)");
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::map<std::string, std::string> record;
        if (!tgx::json2Entry(record, line.c_str())) {
            continue;
        }
        for (Kind& kind : kinds) {
            // rfind from position 0 can match only at the start, so this skips records that do not
            // begin with the text.
            if (record["M"].rfind(kind.begins, 0) != 0) {
                continue;
            }
            std::smatch match;
            const bool counts = std::regex_search(record["M"], match, leftOut);
            // The first goes out at once, and every later one tells how many it stands for.
            EXPECT_EQ(kind.lines != 0, counts) << record["M"];
            // A line stands for itself and for those held back before it: "(41 left out)" adds 42.
            kind.counted += 1 + (counts ? std::stoull(match[1]) : 0);
            ++kind.lines;
        }
    }
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.begins);
        EXPECT_GE(kind.lines, 1u);
        // At one line per 1000 ms and the first at once, 3.4 seconds allow 4 lines; the bound of 5
        // leaves one to spare.
        EXPECT_LE(kind.lines, static_cast<unsigned>(seconds) + 2) << "in " << seconds << " s";
        // Not an equality, because failures held back after the last written line are not reported
        // in any line.
        EXPECT_LE(kind.counted, kind.failures);
    }
}

TEST(GpioActivator, AnUnreadableLineActivatesAgainAndAgainUntilCancelled)
{
    SimBoard board;
    tgx::devio::BackendScope scope(board);
    tgx::TavrinoLogger logger("septest");
    tgx::tavrinosep::GpioActivator activator(logger, 504, tgx::Gpio::Rising);
    board.failGpioReads(504, true);
    for (int i = 0; i < 3; ++i) {
        // Each wait returns true although the line shows no edge, because its value cannot be
        // read.
        EXPECT_TRUE(activator.waitForActivation());
    }
    board.failGpioReads(504, false);
    board.setGpioLevel(504, 1);
    // Readable again and high, the line activates without a further edge.
    EXPECT_TRUE(activator.waitForActivation());
    activator.cancel();
    // Cancelling takes precedence over the line, which is still high.
    EXPECT_FALSE(activator.waitForActivation());
}

TEST(GpioActivator, AnEdgeEndsTheWait)
{
    SimBoard board;
    tgx::devio::BackendScope scope(board);
    tgx::TavrinoLogger logger("septest");
    tgx::tavrinosep::GpioActivator activator(logger, 504, tgx::Gpio::Rising);
    // The level may rise before or during the wait. Both orders pass, since a line that is already
    // high activates at once.
    std::thread edge([&] { board.setGpioLevel(504, 1); });
    EXPECT_TRUE(activator.waitForActivation());
    edge.join();
}
