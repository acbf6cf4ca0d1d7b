/*
 * Runs the firmware load, the printing helpers and SepHandler against a simulated microcontroller
 * that records the commands it receives. A completed load is remembered for the whole process and
 * not per fixture, so the order of the tests matters: the first one performs the load, and a later
 * one relies on it. Replies and faults are set before a call; recorded commands and captured
 * output are compared after it.
 */
#include "edm/EdmMcu.h"
#include "edm/EdmPrograms.h"
#include "edm/SepHandler.h"

#include "EdmBoard.h"

#include <gtest/gtest.h>

using Command = tavdevsim::EdmMcuModel::Command;
using Ids = std::vector<unsigned short>;

// The steps run in this order in one process: a failing load, a successful one, then no more.
TEST(Firmware, LoadsOncePerProcessAndOpenWaitsForTheLoad)
{
    EdmBoard board;
    // The reply 0 to 2141 fails the load. The error is read with 2160 and the front ends are
    // switched off with 2120. Nothing is remembered as loaded, so the next call tries again.
    board.model->replyWith(2141, {0});
    EXPECT_FALSE(tgx::EdmMcu::firmwareLoader(board.host, board.logger));
    EXPECT_EQ(board.model->commandIds(), (Ids{2121, 2141, 2160, 2120, 2120, 2120}));

    board.model->clearFaults();
    board.model->clearCommands();
    testsupport::Gate gate;
    // The hook holds the load at the second front end, payload 1, so that open() can meet a load
    // still under way.
    board.model->onCommand(2136,
                           [&](const tavdevsim::SepSlave::Message& request, std::vector<std::uint8_t>& out) {
                               if (request.payload == std::vector<std::uint8_t>{1}) {
                                   gate.wait();
                               }
                               out = {1};
                               return true;
                           });
    bool loaded = false;
    std::thread loader([&] { loaded = tgx::EdmMcu::firmwareLoader(board.host, board.logger); });
    // Without this wait the opener could get in before the load had begun.
    gate.waitEntered();
    std::size_t seenByOpen = 0;
    std::thread opener([&] {
        tgx::EdmMcu mcu(board.host, board.logger);
        mcu.open();
        seenByOpen = board.model->commands().size();
    });
    gate.open();
    loader.join();
    opener.join();
    EXPECT_TRUE(loaded);
    const std::vector<Command> expected = {{2121, {}}, {2141, {}}, {2136, {0}}, {2136, {1}},
                                           {2120, {}}, {2120, {}}, {2120, {}}};
    auto got = board.model->commands();
    ASSERT_GE(got.size(), expected.size());
    // The comparison stops at seven because the opener's EdmMcu sends commands too, at least a
    // 2120 when it is destroyed.
    EXPECT_EQ(std::vector<Command>(got.begin(), got.begin() + 7), expected);
    // The load itself takes four commands, so a fifth shows that it was over when open() returned.
    EXPECT_GE(seenByOpen, 5u) << "open returned during the load";

    board.model->clearCommands();
    EXPECT_TRUE(tgx::EdmMcu::firmwareLoader(board.host, board.logger));
    EXPECT_TRUE(board.model->commands().empty());
}

namespace {

// The programs' own handler on the simulated board, with the driver on its host.
struct Handler : testing::Test
{
    Handler()
    {
        board.addI2cSlave(0, 0x20, model);
        handler.start(logger);
    }
    // Members are destroyed from the last to the first, so the handler goes while the logger,
    // scope and board still exist.
    tavdevsim::SimBoard board;
    tgx::devio::BackendScope scope{board};
    tgx::TavrinoLogger logger{"edmtest"};
    std::shared_ptr<tavdevsim::EdmMcuModel> model = std::make_shared<tavdevsim::EdmMcuModel>();
    tgx::SepHandler handler{logger};
};

} // namespace

TEST(SepHandler, BeforeStartThereIsNoHostAndNothingToJoin)
{
    tavdevsim::SimBoard board;
    tgx::devio::BackendScope scope{board};
    tgx::TavrinoLogger logger{"edmtest"};
    tgx::SepHandler handler(logger);
    EXPECT_EQ(handler.getHost(), nullptr);
}

TEST_F(Handler, PrintVersionsReadsEachFrontEndWithTheOtherStarted)
{
    ASSERT_NE(handler.getHost(), nullptr);
    EXPECT_THROW(handler.start(logger), std::logic_error);
    tgx::EdmMcu mcu(*handler.getHost(), logger);
    testing::internal::CaptureStdout();
    EXPECT_EQ(tgx::printVersions(mcu, 100), 0);
    const auto out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Version Kinetis : K1.2.3\nVersion Nimbra 1: N1-4.5\nVersion Nimbra 2: N2-4.6\n"),
              std::string::npos);
    std::vector<Command> starts;
    for (const auto& c : model->commands()) {
        if (c.id == 2101 || c.id == 2127) {
            starts.push_back(c);
        }
    }
    // 2101 starts a front end and 2127 reads a version. Index 0 is read after 1 was started, then
    // the other way round.
    EXPECT_EQ(starts, (std::vector<Command>{{2101, {1}}, {2127, {0}}, {2101, {0}}, {2127, {1}}}));
}

TEST_F(Handler, TheHelpersGive100WhenTheMicrocontrollerStopsAnswering)
{
    tgx::EdmMcu mcu(*handler.getHost(), logger);
    testing::internal::CaptureStdout();
    EXPECT_EQ(tgx::loadNimbraFirmware(mcu, 0, handler.getHost(), logger), 0);
    const auto out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Loading firmware to Nimbras...\nDone.\nVersion Kinetis : K1.2.3\n"),
              std::string::npos);
    for (const auto id : model->commandIds()) {
        EXPECT_NE(id, 2141) << "the firmware was loaded earlier in this process";
    }

    model->silence(true);
    testing::internal::CaptureStderr();
    EXPECT_EQ(tgx::printVersions(mcu, 0), 100);
    EXPECT_EQ(tgx::loadNimbraFirmware(mcu, 0, handler.getHost(), logger), 100);
    // Each helper gives up at its first failed read, so the text appears once per call.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Failed to read version of Kinetis!\nFailed to read version of Kinetis!\n");
    // The model answers again before mcu is destroyed, which sends a 2120.
    model->silence(false);
}
