#include "edm/EdmMcu.h"

#include "EdmBoard.h"

#include <gtest/gtest.h>

using Command = tavdevsim::EdmMcuModel::Command;
using Ids = std::vector<unsigned short>;

// The steps run in this order in one process: a failing load, a successful one, then no more.
TEST(Firmware, LoadsOncePerProcessAndOpenWaitsForTheLoad)
{
    EdmBoard board;
    board.model->replyWith(2141, {0});
    EXPECT_FALSE(tgx::EdmMcu::firmwareLoader(board.host, board.logger));
    EXPECT_EQ(board.model->commandIds(), (Ids{2121, 2141, 2160, 2120, 2120, 2120}));

    board.model->clearFaults();
    board.model->clearCommands();
    testsupport::Gate gate;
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
    EXPECT_EQ(std::vector<Command>(got.begin(), got.begin() + 7), expected);
    EXPECT_GE(seenByOpen, 5u) << "open returned during the load";

    board.model->clearCommands();
    EXPECT_TRUE(tgx::EdmMcu::firmwareLoader(board.host, board.logger));
    EXPECT_TRUE(board.model->commands().empty());
}
