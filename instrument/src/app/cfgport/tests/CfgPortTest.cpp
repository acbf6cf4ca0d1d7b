/*
 * Runs the command-line program through its main function against a simulated I2C slave and
 * compares the exit code, the output and the bytes that reached the bus. The fixture registers the
 * slave on bus 0 and puts the simulated board behind the device layer. A test sets up the slave,
 * calls run, then looks at the outcome and at the slave's recorded plain writes or the board's
 * transactions.
 */
#include "tavdevsim/ConfigPortSlave.h"
#include "tavdevsim/SimBoard.h"
#include "testsupport/ProgramRun.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

int cfgportMain(int argc, char** argv);

namespace {

using tavdevsim::ConfigPortSlave;
using tavdevsim::SimBoard;
using testing::HasSubstr;
using Bytes = std::vector<std::uint8_t>;

using Outcome = testsupport::ProgramOutput;

class CfgPortTest : public testing::Test
{
protected:
    // The members exist before this body runs, so m_port already holds the slave registered here.
    CfgPortTest() { m_board.addI2cSlave(0, ConfigPortSlave::c_address, m_port); }

    Outcome run(std::vector<std::string> arguments)
    {
        // The program name takes the place of argv[0], so a test passes only the options.
        arguments.insert(arguments.begin(), "cfgport");
        return testsupport::runProgramMain(cfgportMain, std::move(arguments));
    }

    SimBoard m_board;
    // Declared after m_board because it refers to the board, and therefore destroyed before it.
    tgx::devio::BackendScope m_scope{m_board};
    std::shared_ptr<ConfigPortSlave> m_port = std::make_shared<ConfigPortSlave>();
};

TEST_F(CfgPortTest, StatusTexts)
{
    struct Case
    {
        std::array<std::uint8_t, 4> bytes;
        const char* line;
    };
    // The texts depend on the third byte: 0x20 gives "operation failed", 0x10 "busy" and 0x02 the
    // enabled interface. They are joined by commas, so 0x22 prints the first and the last.
    for (const Case& c : {Case{{0, 0, 0, 0}, "status: 00000000\n"},
                          Case{{0, 0, 0x30, 0}, "status: 00003000, operation failed, busy\n"},
                          Case{{0, 0, 0x02, 0}, "status: 00000200, Configuration Interface enabled\n"},
                          Case{{0, 0, 0x10, 0}, "status: 00001000, busy\n"},
                          Case{{0x12, 0x34, 0x22, 0x00},
                               "status: 12342200, operation failed, Configuration Interface enabled\n"}}) {
        m_port->setStatus(c.bytes);
        const Outcome outcome = run({"-c", "1"});
        EXPECT_EQ(outcome.code, 0);
        EXPECT_EQ(outcome.out, c.line);
    }
}

TEST_F(CfgPortTest, ReadCommands)
{
    m_port->setDeviceId({0x01, 0x2B, 0x20, 0x43});
    m_port->setUserCode({0xDE, 0xAD, 0xBE, 0xEF});
    EXPECT_EQ(run({"-c", "0"}).out, "device_id: 01 2b 20 43\n");
    EXPECT_EQ(run({"-c", "7"}).out, "usercode: de ad be ef\n");
    // The reads go out as transfers, which the slave does not record as plain writes.
    EXPECT_TRUE(m_port->plainWrites().empty());
}

TEST_F(CfgPortTest, FeatureRowCommandEnablesReadsAndRefreshes)
{
    m_port->setFeatureRow({1, 2, 3, 4, 5, 6, 7, 8});
    m_port->setFeatureBits({0xA5, 0x5A});
    const Outcome outcome = run({"-d", "-c", "8"});
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(outcome.out, "feature row: 01 02 03 04 05 06 07 08\nfeature bits: a5 5a\n");
    EXPECT_THAT(outcome.err, HasSubstr("i2c_open: /dev/i2c-0 addr 64 (0x40)\n"));
    // These are the writes that commands 2 and 5 send on their own, in this order.
    EXPECT_EQ(m_port->plainWrites(), (std::vector<Bytes>{{0xC6, 0x08, 0x00}, {0x79, 0x00, 0x00}}));
}

TEST_F(CfgPortTest, PlainWriteCommands)
{
    for (const auto& [number, bytes] :
         std::vector<std::pair<std::string, Bytes>>{{"2", {0xC6, 0x08, 0x00}},
                                                    {"3", {0xC6, 0x00, 0x00}},
                                                    {"5", {0x79, 0x00, 0x00}},
                                                    {"6", {0x0E, 0x01, 0x00, 0x00}}}) {
        // A fresh slave in each round has no recorded writes yet, so the comparison sees just the
        // one command.
        auto port = std::make_shared<ConfigPortSlave>();
        m_board.addI2cSlave(0, ConfigPortSlave::c_address, port);
        EXPECT_EQ(run({"-c", number}).code, 0);
        EXPECT_EQ(port->plainWrites(), std::vector<Bytes>{bytes}) << number;
    }
}

TEST_F(CfgPortTest, FailedTransferExitsOne)
{
    m_port->setFailing(true);
    // One read and one plain write: a failure of either kind must reach the exit code.
    for (const char* command : {"0", "5"}) {
        const Outcome outcome = run({"-c", command});
        EXPECT_EQ(outcome.code, 1) << command;
        if (std::string(command) == "0") {
            EXPECT_THAT(outcome.err, HasSubstr("I2C_RDWR ioctl failed: -1\nioctl: Input/output error\n"));
            // The row is zeroed before the transfer, so a failed read still prints a line, with
            // zeros.
            EXPECT_EQ(outcome.out, "device_id: 00 00 00 00\n");
        }
    }
}

TEST_F(CfgPortTest, NoCommandNumberIsRefused)
{
    for (const char* command : {"4", "9"}) {
        const Outcome outcome = run({"-c", command});
        EXPECT_EQ(outcome.code, 1);
        EXPECT_THAT(outcome.err, HasSubstr("ERROR: no command"));
    }
    // The number is refused before anything goes out on the bus.
    EXPECT_TRUE(m_board.transactions().empty());
}

TEST_F(CfgPortTest, UsageVersionAndOpenFailure)
{
    Outcome outcome = run({"-V"});
    EXPECT_EQ(outcome.out, "cfgwand 0.2\n");
    outcome = run({"-x"});
    EXPECT_EQ(outcome.code, 1);
    EXPECT_THAT(outcome.out, HasSubstr("cmds:\n0: read_device_id\n1: read_status_reg_cmd\n2: isc_enable\n3: "
                                       "isc_enable_sram\n5: lsc_refresh\n"));
    // The fixture has a slave on bus 0 only, so bus 7 cannot be opened.
    outcome = run({"-b", "7", "-c", "0"});
    EXPECT_EQ(outcome.code, 1);
    EXPECT_THAT(outcome.err,
                HasSubstr("ERROR: No such file or directory: open i2c failed /dev/i2c-7, slave 0x40\n"));
}

// The whole sequence with its real waits: the dry run reads id twice and status twice, and writes nothing.
TEST_F(CfgPortTest, DryTestSequenceStillReads)
{
    m_port->setStatus({0, 0, 0x02, 0});
    const Outcome outcome = run({"-n", "-t", "-c", "0"});
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(outcome.out, "device_id: 01 2b 20 43\ndevice_id: 01 2b 20 43\nstatus: 00000200, Configuration "
                           "Interface enabled\nstatus: 00000200, Configuration Interface enabled\n");
    EXPECT_TRUE(m_port->plainWrites().empty());
    for (const tavdevsim::Transaction& transaction : m_board.transactions()) {
        // A read transfer shows up as a write of its 4 command bytes, so that length is allowed; a
        // 3-byte write would be a plain command such as C6 08 00.
        if (transaction.kind == tavdevsim::Transaction::I2cWrite) {
            EXPECT_EQ(transaction.bytes.size(), 4u);
        }
    }
}

} // namespace
