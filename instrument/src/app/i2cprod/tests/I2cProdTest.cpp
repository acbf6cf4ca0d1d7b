/*
 * Tests the frame builder directly and the i2cprod entry point against simulated slaves. SepSlave
 * acts as a working partner that answers commands and queues events; ScriptedSlave answers read by
 * read, for failures and odd sequences. The board records each transfer, and many tests compare
 * that record, since the order of length, message and release byte matters as much as the printed
 * text. The last test starts the built program as a child.
 */
#include "i2cprod/SepFrame.h"
#include "i2cprod/SepProbe.h"
#include "tavdevsim/SepSlave.h"
#include "tavdevsim/SimBoard.h"
#include "testsupport/ProgramRun.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

int i2cprodMain(int argc, char** argv);

namespace {

using tavdevsim::SepSlave;
using tavdevsim::SimBoard;
using tavdevsim::Transaction;
using testing::HasSubstr;
using Bytes = std::vector<std::uint8_t>;

using Outcome = testsupport::ProgramOutput;

Outcome runProd(std::vector<std::string> arguments)
{
    // getopt skips the first argument and the usage text prints it, so the name has to be there.
    arguments.insert(arguments.begin(), "i2cprod");
    return testsupport::runProgramMain(i2cprodMain, std::move(arguments));
}

// The bus traffic in the board's order, as kind and bytes (reads by their length only).
std::vector<std::string> traffic(const SimBoard& board, int bus)
{
    std::vector<std::string> lines;
    for (const Transaction& transaction : board.transactions()) {
        EXPECT_EQ(transaction.bus, bus);
        EXPECT_EQ(transaction.address, 0x65);
        if (transaction.kind == Transaction::I2cRead) {
            lines.push_back("read " + std::to_string(transaction.bytes.size()));
        } else {
            std::string line = "write";
            // Room for a space, two hex digits and the terminating zero.
            char hex[4];
            for (const std::uint8_t byte : transaction.bytes) {
                std::snprintf(hex, sizeof hex, " %02x", byte);
                line += hex;
            }
            lines.push_back(line);
        }
    }
    return lines;
}

// Computes the CRC bit by bit without the table, so an error in the table cannot hide in the
// expected value. Callers leave out the two CRC bytes of the frame.
std::uint16_t bitwiseCrc(const Bytes& bytes)
{
    std::uint16_t crc = 0;
    for (const std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : (crc >> 1);
        }
    }
    return crc;
}

TEST(SepFrameTest, SixteenBitIdFrameMatchesTheLayoutAndAnArcCrc)
{
    const Bytes frame = tgx::i2cprod::SepFrame::build(0x2105, {1, 2});
    // The frame's bytes without positions 1 and 2. 0x0A is the whole length: eight header bytes
    // and two of payload.
    const std::uint16_t crc = bitwiseCrc({0xD3, 0x0A, 0x00, 0x00, 0x05, 0x21, 0x01, 0x02});
    EXPECT_EQ(frame, (Bytes{0xD3, static_cast<std::uint8_t>(crc & 0xFF), static_cast<std::uint8_t>(crc >> 8),
                            0x0A, 0x00, 0x00, 0x05, 0x21, 0x01, 0x02}));
    // The check value of CRC-16/ARC over "123456789".
    const std::string check = "123456789";
    EXPECT_EQ(
        tgx::i2cprod::SepFrame::crc16(0, reinterpret_cast<const std::uint8_t*>(check.data()), check.size()),
        0xBB3D);
}

TEST(SepFrameTest, TwentyFourBitIdAddsTheHeaderByte)
{
    const Bytes frame = tgx::i2cprod::SepFrame::build(0x123456, {7});
    // Nine header bytes and one payload byte; the length field must count the additional id byte
    // too.
    ASSERT_EQ(frame.size(), 10u);
    EXPECT_EQ(frame[3], 10);
    EXPECT_EQ(Bytes(frame.begin() + 6, frame.begin() + 10), (Bytes{0x56, 0x34, 0x12, 0x07}));
    EXPECT_EQ(tgx::i2cprod::SepFrame::maxPayload(0x123456), 247u);
    EXPECT_EQ(tgx::i2cprod::SepFrame::maxPayload(0xFFFF), 248u);
}

// Gives each test a fresh board behind the device calls. The scope is declared after the board and
// so ends first. The slave pointer stays null until place() is called; tests with a scripted slave
// add their own instead.
class I2cProdTest : public testing::Test
{
protected:
    void place(int bus)
    {
        // 0x65 is also the program's default address, so the tests need no -a.
        m_slave = std::make_shared<SepSlave>();
        m_board.addI2cSlave(bus, 0x65, m_slave);
    }

    SimBoard m_board;
    tgx::devio::BackendScope m_scope{m_board};
    std::shared_ptr<SepSlave> m_slave;
};

TEST_F(I2cProdTest, DryRunShowsTheFrameAndWritesNothing)
{
    place(SimBoard::c_efiBus);
    const Outcome outcome = runProd({"-n", "-d", "-c", "0x2105", "1", "2"});
    EXPECT_EQ(outcome.code, 0);
    const std::uint16_t crc = bitwiseCrc({0xD3, 0x0A, 0x00, 0x00, 0x05, 0x21, 0x01, 0x02});
    char frame[64];
    // Two spaces follow the colon: one from the debug prefix and one in front of each byte.
    std::snprintf(frame, sizeof frame, "i2c_write:  d3 %02x %02x 0a 00 00 05 21 01 02\n", crc & 0xFF,
                  crc >> 8);
    EXPECT_THAT(outcome.err, HasSubstr(frame));
    EXPECT_THAT(outcome.err, HasSubstr("cmd_id 0x2105\n"));
    EXPECT_THAT(outcome.err, HasSubstr("dry_flg (-n) set, nothing else to do.\n"));
    // Reads are allowed, because the flush before the command also happens in a dry run.
    for (const Transaction& transaction : m_board.transactions()) {
        EXPECT_NE(transaction.kind, Transaction::I2cWrite);
    }
    EXPECT_TRUE(m_slave->received().empty());
}

TEST_F(I2cProdTest, CommandReplyOnTheEfiBusEndsTheRun)
{
    place(SimBoard::c_efiBus);
    m_slave->onCommand(0x2105, [](const SepSlave::Message&, Bytes& reply) {
        // The reply starts with a quote, so the output must show the payload both as hex and as
        // text.
        reply = {'"', 'o', 'k'};
        return true;
    });
    const Outcome outcome = runProd({"-d", "-r", "-c", "0x2105", "1", "2"});
    EXPECT_EQ(outcome.code, 0) << outcome.err;
    EXPECT_THAT(outcome.err, HasSubstr("i2c_open: /dev/i2c-efi addr 101 (0x65)\n"));
    EXPECT_THAT(outcome.out, HasSubstr("resp to: 0x2105 (8453)\npayload: 22 6f 6b, \"ok\n"));
    ASSERT_EQ(m_slave->received().size(), 1u);
    EXPECT_EQ(m_slave->received()[0].id, 0x2105);
    EXPECT_EQ(m_slave->received()[0].payload, (Bytes{1, 2}));

    const std::vector<std::string> lines = traffic(m_board, SimBoard::c_efiBus);
    // The full exchange: flush, release, frame, acknowledgement, length, reply, release. The reply
    // is 8 header bytes plus 3 of payload, hence "read 11". The matching id ends the run, so no
    // further length is read.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "read 256");
    EXPECT_EQ(lines[1], "write 04");
    EXPECT_THAT(lines[2], testing::StartsWith("write d3"));
    EXPECT_EQ(lines[3], "read 1");
    EXPECT_EQ(lines[4], "read 2");
    EXPECT_EQ(lines[5], "read 11");
    EXPECT_EQ(lines[6], "write 04");
}

TEST_F(I2cProdTest, BusOneIsOpenedByNumber)
{
    place(1);
    m_slave->onCommand(0x0042, [](const SepSlave::Message&, Bytes& reply) {
        reply = {9};
        return true;
    });
    // Bus 1 must go straight to its numbered path, without trying the EFI one. The reply is 8 + 1
    // = 9 bytes long.
    const Outcome outcome = runProd({"-d", "-b", "1", "-c", "0x42"});
    EXPECT_EQ(outcome.code, 0) << outcome.err;
    EXPECT_THAT(outcome.err, HasSubstr("i2c_open: /dev/i2c-1 addr 101 (0x65)\n"));
    EXPECT_THAT(outcome.out, HasSubstr("resp to: 0x0042 (66)\npayload: 09\n"));
    const std::vector<std::string> lines = traffic(m_board, 1);
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[3], "read 1");
    EXPECT_EQ(lines[5], "read 9");
    EXPECT_EQ(lines[6], "write 04");
}

TEST_F(I2cProdTest, CollectTruncatesALongReplyAndReadsTheNextWhole)
{
    place(SimBoard::c_efiBus);
    // 292 payload bytes and the 8-byte header make 300, which is more than the 256-byte buffer.
    ASSERT_TRUE(m_slave->queueEvent(0x0100, Bytes(292, 0xAB)));
    ASSERT_TRUE(m_slave->queueEvent(0x0200, {5}));
    const Outcome outcome = runProd({"-r"});
    EXPECT_EQ(outcome.code, 0);
    EXPECT_THAT(outcome.err, HasSubstr("Response length 300 exceeds buffer size 256, truncating.\n"));
    EXPECT_THAT(outcome.out, HasSubstr("resp to: 0x0100 (256)\npayload:"));
    EXPECT_THAT(outcome.out, HasSubstr("resp to: 0x0200 (512)\npayload: 05\n"));
    const std::vector<std::string> lines = traffic(m_board, SimBoard::c_efiBus);
    // The release after the cut message must drop its remaining 44 bytes; otherwise the next "read
    // 2" would take message data for a length. The final "read 2" yields 0 and ends the
    // collection.
    const std::vector<std::string> expected = {"read 2", "read 256", "write 04", "read 2",
                                               "read 9", "write 04", "read 2"};
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(m_slave->pending(), 0u);
}

TEST_F(I2cProdTest, WithoutWaitingCollectReadsNothing)
{
    place(SimBoard::c_efiBus);
    // Without -c and -r the bus is opened and closed again, with no transfer in between.
    EXPECT_EQ(runProd({}).code, 0);
    EXPECT_TRUE(m_board.transactions().empty());
}

TEST_F(I2cProdTest, PayloadBeyondTheFrameIsRefused)
{
    place(SimBoard::c_efiBus);
    struct Case
    {
        const char* command;
        int bytes;
        int code;
    };
    // Both sides of each limit: 256 - 8 = 248 bytes for an id up to 0xFFFF, and 256 - 9 = 247 from
    // 0x10000 on. The accepted rows are dry runs, so they send nothing.
    for (const Case& c :
         {Case{"0x10", 249, 1}, Case{"0x10", 248, 0}, Case{"0x10000", 248, 1}, Case{"0x10000", 247, 0}}) {
        std::vector<std::string> arguments = {"-n", "-c", c.command};
        arguments.insert(arguments.end(), static_cast<std::size_t>(c.bytes), "7");
        const Outcome outcome = runProd(arguments);
        EXPECT_EQ(outcome.code, c.code) << c.command << " " << c.bytes;
        EXPECT_EQ(outcome.err.find("ERROR: payload too long\n") != std::string::npos, c.code == 1);
    }
    // The refused rows never reach the bus, and the accepted ones leave just their flush read
    // behind.
    EXPECT_TRUE(m_board.transactions().empty() || m_board.transactions().back().kind == Transaction::I2cRead);
}

TEST_F(I2cProdTest, VersionAndUsage)
{
    Outcome outcome = runProd({"-V"});
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(outcome.out, "i2cprod 0.2.1\n");
    // An unknown option prints the usage on the normal output, headed by the version, and returns
    // 1.
    outcome = runProd({"-x"});
    EXPECT_EQ(outcome.code, 1);
    EXPECT_THAT(outcome.out, HasSubstr("i2cprod 0.2.1\ni2cprod [-d] [-n] [-b busno]"));
}

TEST_F(I2cProdTest, MissingBusIsAnOpenError)
{
    // Nothing is placed on bus 7, so opening fails and the system's reason must appear in front of
    // the message.
    const Outcome outcome = runProd({"-b", "7", "-c", "1"});
    EXPECT_EQ(outcome.code, 1);
    EXPECT_THAT(outcome.err,
                HasSubstr("ERROR: No such file or directory: open i2c failed /dev/i2c-7, slave 0x65\n"));
}

// A slave whose every read answer is scripted: bytes, or a failure.
class ScriptedSlave : public tavdevsim::I2cSlaveModel
{
public:
    std::deque<Bytes> answers;
    // Writes are accepted in full and not looked at, so a script lists nothing but the answers to
    // reads.
    int write(const std::uint8_t*, std::size_t length) override { return static_cast<int>(length); }
    int read(std::uint8_t* buffer, std::size_t length) override
    {
        // An empty script and an empty answer both fail with EIO, so a test can place a failure in
        // the middle or let the script run out.
        if (answers.empty()) {
            return -EIO;
        }
        Bytes answer = answers.front();
        answers.pop_front();
        if (answer.empty()) {
            return -EIO;
        }
        // An answer longer than the request is cut and its rest is lost; it is not kept for the
        // next read.
        answer.resize(std::min(answer.size(), length));
        std::copy(answer.begin(), answer.end(), buffer);
        return static_cast<int>(answer.size());
    }
};

TEST_F(I2cProdTest, FailedReplyReadIsStillReleased)
{
    auto slave = std::make_shared<ScriptedSlave>();
    // Flush, acknowledgement, a length of 10, a failing reply read; then the bus fails.
    slave->answers = {Bytes(256, 0), {0x06}, {0x0A, 0x00}, {}};
    m_board.addI2cSlave(SimBoard::c_efiBus, 0x65, slave);
    const Outcome outcome = runProd({"-c", "0x2105"});
    // The failed reply alone does not fail the run: the next length read fails too, and that ends
    // the loop with 0.
    EXPECT_EQ(outcome.code, 0);
    const std::vector<std::string> lines = traffic(m_board, SimBoard::c_efiBus);
    ASSERT_GE(lines.size(), 7u);
    // Entries 0 to 4 are flush, release, frame, acknowledgement and length. The failed read is
    // recorded with no bytes, and the release byte must still follow it.
    EXPECT_EQ(lines[5], "read 0");
    EXPECT_EQ(lines[6], "write 04");
}

TEST_F(I2cProdTest, ReplyToAnotherIdIsPrintedAndReadingGoesOn)
{
    auto slave = std::make_shared<ScriptedSlave>();
    // Flush, acknowledgement, an event answering 0x0001, then the reply to the command.
    slave->answers = {Bytes(256, 0), {0x06},
                      {0x09, 0x00},  {0xD3, 0, 0, 0x09, 0, 0x20, 0x01, 0x00, 0x11},
                      {0x09, 0x00},  {0xD3, 0, 0, 0x09, 0, 0x20, 0x05, 0x21, 0x22}};
    m_board.addI2cSlave(SimBoard::c_efiBus, 0x65, slave);
    const Outcome outcome = runProd({"-c", "0x2105"});
    EXPECT_EQ(outcome.code, 0);
    // Byte 5 of each scripted message, 0x20, is the status. The second payload byte 0x22 is itself
    // a quote, so it is printed again as text after the comma.
    EXPECT_EQ(outcome.out, "status: 20\nresp to: 0x0001 (1)\npayload: 11\n"
                           "status: 20\nresp to: 0x2105 (8453)\npayload: 22, \"\n");
    // Both messages were used up, so the first one, with its foreign id, did not end the run.
    EXPECT_TRUE(slave->answers.empty());
}

TEST_F(I2cProdTest, AReplyAnnouncedAfterTheLastRoundIsStillReleased)
{
    auto slave = std::make_shared<ScriptedSlave>();
    // Flush, acknowledgement, then only events answering 0x0001, one length more than rounds.
    slave->answers = {Bytes(256, 0), {0x06}, {0x09, 0x00}};
    // One length is read before the loop, and each round takes a message and the next length.
    // After 1000 rounds, length number 1001 has been read and its message has not.
    for (int round = 0; round < tgx::i2cprod::SepProbe::c_maxRounds; ++round) {
        slave->answers.push_back({0xD3, 0, 0, 0x09, 0, 0x20, 0x01, 0x00, 0x11});
        slave->answers.push_back({0x09, 0x00});
    }
    m_board.addI2cSlave(SimBoard::c_efiBus, 0x65, slave);
    const Outcome outcome = runProd({"-c", "0x2105"});
    EXPECT_EQ(outcome.code, 1);
    EXPECT_THAT(outcome.err, HasSubstr("read count exceeded"));
    // An empty script shows that the program used all its rounds and read nothing beyond them.
    EXPECT_TRUE(slave->answers.empty());
    const std::vector<std::string> lines = traffic(m_board, SimBoard::c_efiBus);
    ASSERT_GE(lines.size(), 2u);
    // The last length must be followed directly by the release byte, with no message read in
    // between.
    EXPECT_EQ(lines[lines.size() - 2], "read 2");
    EXPECT_EQ(lines.back(), "write 04");
}

TEST_F(I2cProdTest, WrongAcknowledgementFails)
{
    auto slave = std::make_shared<ScriptedSlave>();
    // The flush takes the first answer whole, so 0x15 lands on the acknowledgement read.
    slave->answers = {Bytes(256, 0), {0x15}};
    m_board.addI2cSlave(SimBoard::c_efiBus, 0x65, slave);
    const Outcome outcome = runProd({"-c", "0x2105"});
    EXPECT_EQ(outcome.code, 1);
    EXPECT_THAT(outcome.err, HasSubstr("ERROR: received 15 instead of 0x06\n"));
}

// An acknowledgement whose read failed is not reported as a wrong byte.
TEST_F(I2cProdTest, FailedAcknowledgementReadSaysThatItFailed)
{
    auto slave = std::make_shared<ScriptedSlave>();
    // Flush, then the acknowledgement's read fails.
    slave->answers = {Bytes(256, 0), {}};
    m_board.addI2cSlave(SimBoard::c_efiBus, 0x65, slave);
    const Outcome outcome = runProd({"-c", "0x2105"});
    EXPECT_EQ(outcome.code, 1);
    // The whole error output is compared, so a second message about a wrong byte would fail the
    // test.
    EXPECT_EQ(outcome.err, "ERROR: Input/output error: reading the acknowledgement failed\n");
}

TEST(I2cProdDevsimTest, ChildProgramCollectsFromTheEfiSlave)
{
    // Debug text goes to the error stream, so it is joined to the output for the pipe to carry
    // both.
    std::FILE* pipe = ::popen(I2CPROD_DEVSIM " -d -r 2>&1", "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char chunk[256];
    std::size_t got;
    // Read to the end before pclose, so the child is not stopped by a full pipe or a closed one.
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) {
        output.append(chunk, got);
    }
    const int status = ::pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    EXPECT_THAT(output, HasSubstr("i2c_open: /dev/i2c-efi addr 101 (0x65)\n"));
    // A length of 00, 00 means nothing is waiting, so the collection ends at once with exit code
    // 0.
    EXPECT_THAT(output, HasSubstr("i2c_read: got 2 bytes: 00, 00, \n"));
}

} // namespace
