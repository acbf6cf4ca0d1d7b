/*
 * Checks EdmMcu against a simulated microcontroller that records commands and answers with preset
 * replies or faults. A test typically clears the record, makes a call, and compares the commands,
 * the result and the outputs. Some ids recur: 2121 powers the front ends, 2120 switches them off,
 * 2135 sets the laser switch and 2160 reads the last error. A successful start() blocks another
 * start and the DSV reads until stop().
 */
#include "edm/EdmMcu.h"

#include "EdmBoard.h"

#include <gtest/gtest.h>

using Command = tavdevsim::EdmMcuModel::Command;
using Bytes = tavdevsim::EdmMcuModel::Bytes;
using Ids = std::vector<unsigned short>;

namespace {

struct Mcu : testing::Test, EdmBoard
{
    // The body runs after mcu is built, so commands sent during construction do not show up in a
    // test.
    Mcu() { model->clearCommands(); }
    tgx::EdmMcu mcu{host, logger};
};

// These are the commands start() sends before it starts a front end. 2135 carries 1 for laser on
// and 0 for off, and 2129 follows only when it is off.
std::vector<Command> prefix(bool laserOff)
{
    std::vector<Command> out = {
        {2120, {}}, {2121, {}}, {2135, {laserOff ? std::uint8_t{0} : std::uint8_t{1}}}};
    if (laserOff) {
        out.push_back({2129, {}});
    }
    return out;
}

std::vector<Command> operator+(std::vector<Command> a, const std::vector<Command>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST_F(Mcu, StartSendsTheCommandsOfEachSelectionAndMode)
{
    struct Case
    {
        const char* name;
        std::uint8_t selection;
        unsigned mode;
        bool laserOff;
        unsigned speed;
        std::vector<Command> starts;
        bool result;
    };
    // The selection is a bit mask: 1 is front end 1, sent as index 0, 2 is front end 2, sent as
    // index 1, and 3 is both. For both, modes 4 and 8 use a single command without an index. The
    // speed is divided by 5 and sent as one byte: 100 gives 20, and 1300 gives 260, sent as 4.
    // Speed 0 in mode 8 gives 22.
    const Case cases[] = {
        {"selection 0", 0, 1, false, 0, {}, true},
        {"selection 0, laser off", 0, 6, true, 0, {}, true},
        {"both, mode 1", 3, 1, false, 0, {{2101, {0}}, {2101, {1}}}, true},
        {"front end 2, mode 3", 2, 3, false, 0, {{2103, {1}}}, true},
        {"both, mode 4 speed 100", 3, 4, false, 100, {{2149, {20}}}, true},
        {"both, mode 8 speed 0", 3, 8, false, 0, {{2155, {22}}}, true},
        {"front end 1, mode 6 speed 1300", 1, 6, false, 1300, {{2142, {0, 4}}}, true},
        {"both, mode 5 speed 25", 3, 5, true, 25, {{2150, {0, 5}}, {2150, {1, 5}}}, true},
        {"front end 2, mode 7", 2, 7, false, 400, {{2154, {1, 80}}}, true},
        {"front end 1, mode 9", 1, 9, false, 0, {{2156, {0}}}, true},
        {"front end 1, mode 2", 1, 2, false, 0, {{2102, {0}}}, true},
        {"mode 10 sends nothing more", 1, 10, false, 0, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model->clearCommands();
        EXPECT_EQ(mcu.start(c.selection, c.mode, c.laserOff, c.speed), c.result);
        EXPECT_EQ(model->commands(), prefix(c.laserOff) + c.starts);
        // Mode 10 is turned down after the prefix has gone out, so a false result does not mean
        // that nothing was sent.
        EXPECT_EQ(mcu.isRunning(), c.result);
        if (c.result) {
            EXPECT_EQ(mcu.getActiveLaserSelection(), c.selection);
            model->clearCommands();
            EXPECT_FALSE(mcu.start(c.selection, c.mode, c.laserOff, c.speed)) << "while running";
            EXPECT_TRUE(model->commands().empty());
            EXPECT_TRUE(mcu.stop());
            EXPECT_EQ(model->commandIds(), Ids{2120});
            EXPECT_FALSE(mcu.isRunning());
        }
    }
    EXPECT_THROW(mcu.start(4, 1, false, 0), std::logic_error);
}

TEST_F(Mcu, TheFirstFrontEndFailingReadsTheErrorStopsAndLeavesTheSecond)
{
    // The reply 0 fails the first 2101. The error is read before the front ends are switched off,
    // and 2101 with index 1 is not sent.
    model->replyWith(2101, {0});
    model->setErrorCode(11);
    EXPECT_FALSE(mcu.start(3, 1, false, 0));
    EXPECT_EQ(model->commands(), (prefix(false) + std::vector<Command>{{2101, {0}}, {2160, {}}, {2120, {}}}));
    EXPECT_FALSE(mcu.isRunning());
}

TEST_F(Mcu, TheLaserSwitchFailingStopsTheStart)
{
    model->replyWith(2135, {0, 1});
    EXPECT_FALSE(mcu.start(1, 1, false, 0));
    EXPECT_EQ(model->commandIds(), (Ids{2120, 2121, 2135, 2160, 2120}));
}

TEST_F(Mcu, OnlyTheOneByte1IsSuccessAndNothingIsSentTwice)
{
    struct Case
    {
        const char* name;
        bool answer;
        Bytes reply;
    };
    const Case cases[] = {
        {"no bytes", true, {}},
        {"two bytes", true, {1, 1}},
        {"the byte 0", true, {0}},
        {"no reply", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model->clearFaults();
        if (c.answer) {
            model->replyWith(2119, c.reply);
        } else {
            model->noReply(2119);
        }
        model->clearCommands();
        // Both calls use 2119, so the fault hits both. The word goes out low byte first, 0x1234 as
        // 34 12. Two entries for two calls show that there was no retry.
        EXPECT_FALSE(mcu.resetMcuAlarm());
        EXPECT_FALSE(mcu.executeCommandWithWord(2119, 0x1234));
        EXPECT_EQ(model->commands(), (std::vector<Command>{{2119, {}}, {2119, {0x34, 0x12}}}));
    }
    model->clearFaults();
    EXPECT_TRUE(mcu.resetMcuAlarm());
}

TEST_F(Mcu, ReadsAndWritesScaleTheirValues)
{
    float value = 0;
    EXPECT_TRUE(mcu.readLaserBiasVoltage(value));
    EXPECT_FLOAT_EQ(value, 12.3f);
    EXPECT_TRUE(mcu.readApdTemperature(value));
    EXPECT_FLOAT_EQ(value, -2.0f);
    EXPECT_TRUE(mcu.readLaserTemperature(value));
    EXPECT_FLOAT_EQ(value, 25.0f);
    // The voltage travels in tenths and is rounded: 45.26 becomes 453 and reads back as 45.3.
    EXPECT_TRUE(mcu.writeApdTargetVoltage(45.26f));
    EXPECT_EQ(model->apdTarget(), 453);
    EXPECT_TRUE(mcu.readApdVoltageSet(value));
    EXPECT_FLOAT_EQ(value, 45.3f);
    std::uint16_t lock = 0;
    EXPECT_TRUE(mcu.readPwmLockState(lock));
    EXPECT_EQ(lock, 1);
    // A one-byte reply is sign-extended: 0xFF is -1 as a signed byte, which is 0xFFFF in 16 bits.
    model->replyWith(2124, {0xFF});
    EXPECT_TRUE(mcu.readPwmLockState(lock));
    EXPECT_EQ(lock, 0xFFFF);
    EXPECT_TRUE(mcu.writeLaserBiasRheostat(77));
    std::uint8_t rheostat = 0;
    EXPECT_TRUE(mcu.readLaserBiasRheostat(rheostat));
    EXPECT_EQ(rheostat, 77);
    std::uint8_t first = 0;
    std::uint8_t second = 0;
    EXPECT_TRUE(mcu.readCommStatus(first, second));
    EXPECT_EQ(first + second, 2);
    std::uint32_t parameter = 0;
    EXPECT_TRUE(mcu.readParameter(7, parameter));
    EXPECT_EQ(parameter, 1007u);
    std::uint16_t a, d, e, f, g;
    std::uint32_t b;
    float c;
    EXPECT_TRUE(mcu.readCalibrationData(a, b, c, d, e, f, g));
    EXPECT_EQ(std::vector<unsigned>({a, b, d, e, f, g}), std::vector<unsigned>({1, 2, 4, 5, 6, 7}));
    EXPECT_FLOAT_EQ(c, 3.0f);
    model->clearCommands();
    // The gain is cut to a whole number and sent as its low byte: 300 - 256 = 44, where rounding
    // to 301 would give 45. The frequency goes out as two bytes, low byte first.
    EXPECT_TRUE(mcu.writeApdPwmGainCalibration(300.7f));
    EXPECT_TRUE(mcu.writeApdPwmStartFreq(0x0201));
    EXPECT_EQ(model->commands(), (std::vector<Command>{{2116, {44}}, {2125, {1, 2}}}));

    // The length is checked before the output is written, so a caller keeps its old value when the
    // read fails.
    model->replyWith(2105, {1, 2, 3});
    value = 9.5f;
    EXPECT_FALSE(mcu.readLaserBiasVoltage(value));
    EXPECT_FLOAT_EQ(value, 9.5f) << "a wrong length leaves the output";
}

TEST_F(Mcu, VersionsAreTheTextsBetweenTheirQuotes)
{
    model->setVersions("V1", "N-1", "N-2");
    std::string text;
    EXPECT_TRUE(mcu.readVersionKinetis(text));
    EXPECT_EQ(text, "V1");
    EXPECT_TRUE(mcu.readVersionNimbra1(text));
    EXPECT_EQ(text, "N-1");
    EXPECT_TRUE(mcu.readVersionNimbra2(text));
    EXPECT_EQ(text, "N-2");
    // An empty reply holds no quoted text, so the call fails and text keeps the result of the read
    // before.
    model->replyWith(2126, {});
    EXPECT_FALSE(mcu.readVersionKinetis(text));
    EXPECT_EQ(text, "N-2");
}

TEST_F(Mcu, TheBoardRevisionPowersTheFrontEndsOnlyWhenTheyAreOff)
{
    std::uint8_t revision = 0;
    // With the state word 0x8000 the front ends count as powered, and the revision is read with
    // 2128 at once. With 0 they are powered for the read and switched off after it, even though
    // the revision 0xFF makes the call fail.
    model->setStateWord(0x8000);
    EXPECT_TRUE(mcu.readVersionBoardHardware(revision));
    EXPECT_EQ(revision, 2);
    EXPECT_EQ(model->commandIds(), (Ids{2118, 2128}));
    model->clearCommands();
    model->setStateWord(0);
    model->setBoardRevision(0xFF);
    EXPECT_FALSE(mcu.readVersionBoardHardware(revision));
    EXPECT_EQ(model->commandIds(), (Ids{2118, 2121, 2128, 2120}));
}

TEST_F(Mcu, ReadVersionsNamesTheBoardRevision)
{
    struct Case
    {
        std::uint8_t revision;
        const char* text;
    };
    // Revisions up to 15 become letters counted from A, so 2 is C and 15 is P; 16 is given as a
    // number.
    for (const auto& c : {Case{0, "A"}, Case{2, "C"}, Case{15, "P"}, Case{16, "16"}}) {
        model->setBoardRevision(c.revision);
        std::string board, kinetis, n1, n2;
        EXPECT_TRUE(tgx::EdmMcu::readVersions(host, logger, board, kinetis, n1, n2));
        EXPECT_EQ(board, c.text);
        EXPECT_EQ(kinetis, "K1.2.3");
        EXPECT_EQ(n1, "N1-4.5");
        EXPECT_EQ(n2, "N2-4.6");
    }
}

TEST_F(Mcu, TheLastErrorIsReadWithItsText)
{
    std::string text;
    model->setErrorCode(5);
    EXPECT_TRUE(mcu.getLastErrorInfo(text));
    EXPECT_EQ(text, "Edm: UART0 Tx Failure");
    tgx::EdmBase::EdmError error{};
    EXPECT_TRUE(mcu.getLastError(error));
    EXPECT_EQ(error, tgx::EdmBase::Uart0TxFailure);
    // False comes with two different texts: a code outside the table gives the unknown error, a
    // missing reply an empty text.
    model->setErrorCode(29);
    EXPECT_FALSE(mcu.getLastErrorInfo(text));
    EXPECT_EQ(text, "Edm: Unknown error");
    model->noReply(2160);
    EXPECT_FALSE(tgx::EdmMcu::getLastErrorInfo(host, text));
    EXPECT_EQ(text, "");
}

TEST(EdmError, EveryCodeHasItsText)
{
    std::string text;
    EXPECT_TRUE(tgx::EdmBase::getErrorDescription(0, text));
    EXPECT_EQ(text, "Edm: no failure");
    EXPECT_TRUE(tgx::EdmBase::getErrorDescription(15, text));
    EXPECT_EQ(text, "Edm: Unexpected command, MC not initialized yet");
    EXPECT_TRUE(tgx::EdmBase::getErrorDescription(28, text));
    EXPECT_EQ(text, "Edm: Error Nimbra 2 returned E274");
    for (const int code : {-1, 29, 255}) {
        EXPECT_FALSE(tgx::EdmBase::getErrorDescription(code, text));
        EXPECT_EQ(text, "Edm: Unknown error");
    }
}

namespace {

struct Dsv : Mcu
{
    std::vector<std::int32_t> expected() const
    {
        std::vector<std::int32_t> out;
        for (unsigned i = 0; i < tgx::EdmMcu::c_dsvValues; ++i) {
            out.push_back(model->dsvValue(i));
        }
        return out;
    }
    // Only the value reads, 2131, are kept, because the switching commands around them would shift
    // the indices used below.
    std::vector<Command> reads() const
    {
        std::vector<Command> out;
        for (const auto& c : model->commands()) {
            if (c.id == 2131) {
                out.push_back(c);
            }
        }
        return out;
    }
    std::atomic<bool> abort{false};
    std::vector<std::vector<std::int32_t>> dumps;
};

} // namespace

TEST_F(Dsv, SingleAndBlockReadsGiveTheSameValues)
{
    // These two values would come out wrong if a read lost the high byte or the sign.
    model->setDsvValue(0, 128);
    model->setDsvValue(1, -32768);
    for (const bool block : {false, true}) {
        SCOPED_TRACE(block);
        model->clearCommands();
        EXPECT_TRUE(mcu.readDsvDumps(3, dumps, 2, block, true, false, abort));
        ASSERT_EQ(dumps.size(), 2u);
        EXPECT_EQ(dumps[0], expected());
        EXPECT_EQ(dumps[1], expected());
        EXPECT_EQ(dumps[0][0], 128);
        EXPECT_EQ(dumps[0][1], -32768);
        const auto r = reads();
        // A dump has 164 values, so two dumps take 328 single reads. Blocks start at 0, 64 and
        // 128, which makes three reads per dump and 6 in all. The payload is the front end index,
        // the first value and the count, the last two as words with the low byte first. The third
        // block also asks for 64, although 36 values remain.
        ASSERT_EQ(r.size(), block ? 6u : 328u);
        EXPECT_EQ(r[0].payload, (Bytes{1, 0, 0, block ? std::uint8_t{64} : std::uint8_t{1}, 0}))
            << "both selected reads front end 2";
        if (block) {
            EXPECT_EQ(r[2].payload, (Bytes{1, 128, 0, 64, 0}));
        } else {
            EXPECT_EQ(r[163].payload, (Bytes{1, 163, 0, 1, 0}));
        }
        const auto ids = model->commandIds();
        EXPECT_EQ(Ids(ids.begin(), ids.begin() + 5), (Ids{2120, 2119, 2121, 2135, 2130}));
        EXPECT_EQ(ids.back(), 2120);
    }
}

TEST_F(Dsv, AFailedReadLeavesZerosAtItsIndicesAndTheCallFails)
{
    struct Case
    {
        const char* name;
        bool block;
        bool shortReply;
        unsigned index;
        unsigned from;
        unsigned to;
    };
    // The range from..to is what one failed read costs. A single read loses its own index, a block
    // read the whole block: 70 lies in 64 to 127, and 130 in the last block, which ends at 163.
    const Case cases[] = {
        {"single, no reply", false, false, 10, 10, 11},
        {"single, short reply", false, true, 100, 100, 101},
        {"block, no reply", true, false, 70, 64, 128},
        {"block, short reply", true, true, 130, 128, 164},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model->clearFaults();
        if (c.shortReply) {
            model->shortDsvRead(c.index);
        } else {
            model->failDsvRead(c.index);
        }
        model->clearCommands();
        EXPECT_FALSE(mcu.readDsvDumps(1, dumps, 1, c.block, false, false, abort));
        ASSERT_EQ(dumps.size(), 1u);
        auto want = expected();
        std::fill(want.begin() + c.from, want.begin() + c.to, 0);
        EXPECT_EQ(dumps[0], want);
        EXPECT_EQ(model->commandIds().back(), 2120);
        // The dump also goes on after the failure, so the values behind the gap are still filled
        // in.
        EXPECT_EQ(reads().size(), c.block ? 3u : 164u) << "no read is repeated";
    }
}

TEST_F(Dsv, CountZeroAbortAndAFailedPreparation)
{
    // With count 0 the front ends are still switched on and off, but 2130 and the reads are left
    // out. 2129 appears because the laser is off, as in prefix().
    EXPECT_TRUE(mcu.readDsvDumps(1, dumps, 0, false, true, true, abort));
    EXPECT_TRUE(dumps.empty());
    EXPECT_EQ(model->commandIds(), (Ids{2120, 2119, 2121, 2135, 2129, 2120}));

    model->clearCommands();
    // A failed 2130 ends the call before the first read, and the closing 2120 is still sent.
    model->replyWith(2130, {0});
    EXPECT_FALSE(mcu.readDsvDumps(1, dumps, 2, false, true, false, abort));
    EXPECT_TRUE(dumps.empty());
    EXPECT_EQ(model->commandIds(), (Ids{2120, 2119, 2121, 2135, 2130, 2120}));

    model->clearCommands();
    // A flag that is already set ends the call before its first command.
    abort = true;
    EXPECT_FALSE(mcu.readDsvDumps(1, dumps, 2, false, true, false, abort));
    EXPECT_TRUE(model->commands().empty());

    abort = false;
    // Selection 0 starts no front end but still counts as running, which is enough here.
    ASSERT_TRUE(mcu.start(0, 1, false, 0));
    model->clearCommands();
    EXPECT_FALSE(mcu.readDsvDumps(1, dumps, 1, false, true, false, abort)) << "while running";
    EXPECT_TRUE(model->commands().empty());
}

TEST(EdmMcuLife, DestructionSwitchesTheFrontEndsOff)
{
    EdmBoard board;
    {
        tgx::EdmMcu mcu(board.host, board.logger);
        EXPECT_TRUE(mcu.open());
        board.model->clearCommands();
        // The destructor sends its own 2120 even after close(). The record is cleared in between,
        // so the last check sees the destructor's command alone.
        EXPECT_TRUE(mcu.close());
        EXPECT_EQ(board.model->commandIds(), Ids{2120});
        board.model->clearCommands();
    }
    EXPECT_EQ(board.model->commandIds(), Ids{2120});
}
