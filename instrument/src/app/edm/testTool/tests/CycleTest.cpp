/*
 * Runs the complete rangeprobe program against simulated devices and checks what it did to them.
 * UnitModels places the models where the program looks for its hardware, and each test does this
 * in a child process with a private "/tmp". Inside the child, findings are collected as text and
 * handed back as outcome.failure, where an empty string means success. One test interrupts a
 * running measurement, the other lets a short run end by itself.
 */
#include "tavdevsim/EdmMcuModel.h"
#include "tavdevsim/MotorControllerModel.h"
#include "tavdevsim/SimBoard.h"
#include "tavdevsim/StallwatchModel.h"

#include "tavdevsim/CaptureDmaModel.h"
#include "tavdevsim/EdmBlockModel.h"
#include "tavdevsim/NimbraTriggerModel.h"
#include "tavdevsim/ZirkEncoderModel.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/Files.h"
#include "testsupport/ProgramRun.h"
#include "testsupport/TempDir.h"
#include "testsupport/Wait.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

using testing::HasSubstr;
using testing::Not;

// Declared outside the anonymous namespace on purpose: inside it, this would name a different
// function with internal linkage, and the link would fail.
int rangeprobeMain(int argc, char** argv);

namespace {

constexpr unsigned short c_start = 2121;
constexpr unsigned short c_stop = 2120;

// The models of the whole unit, for a run of the program that opens every device itself.
struct UnitModels
{
    // The members below are already initialised when this body runs, so the models can be attached
    // here. The controller is shared with the stallwatch model, so both devices act on the same
    // motor state.
    UnitModels()
    {
        capture->setItemsPerSecond(500000);
        board.addI2cSlave(0, 0x20, mcuModel);
        board.addSpiDevice("/dev/spidev32766.0", controller);
        board.addCharDevice("/dev/stallwatch", std::make_shared<tavdevsim::StallwatchModel>(controller));
        board.addCharDevice("/dev/rangedma0", capture);
        board.addMemoryWindow(tavdevsim::EdmBlockModel::c_page, 0x100,
                              std::make_shared<tavdevsim::EdmBlockModel>());
        tavdevsim::NimbraTriggerModel::placeOn(board);
        tavdevsim::ZirkEncoderModel::addTo(board);
    }
    // Must stay ahead of scope, which is built from it and has to be destroyed first.
    tavdevsim::SimBoard board;
    tgx::devio::BackendScope scope{board};
    std::shared_ptr<tavdevsim::EdmMcuModel> mcuModel = std::make_shared<tavdevsim::EdmMcuModel>();
    std::shared_ptr<tavdevsim::MotorControllerModel> controller =
        std::make_shared<tavdevsim::MotorControllerModel>();
    std::shared_ptr<tavdevsim::CaptureDmaModel> capture = std::make_shared<tavdevsim::CaptureDmaModel>();
};

// The whole unit with the capture path, in a child whose "/tmp" is the test's folder.
struct Cycle : testing::Test
{
    testsupport::TempDir dir;
};

} // namespace

TEST_F(Cycle, SigintEndsTheCyclesWithTheMotorAndFrontEndsStopped)
{
    const auto outcome =
        testsupport::runInPrivateMountNamespace({{dir.path().string(), "/tmp"}}, []() -> std::string {
            // Blocked before the board's threads start, so that only the run's own watcher takes it.
            sigset_t set;
            // New threads inherit the signal mask, so blocking here covers the ones started by the
            // unit and by the program. If any thread left SIGINT open, the kill below could be
            // delivered to it and its default action would end the child.
            sigemptyset(&set);
            sigaddset(&set, SIGINT);
            pthread_sigmask(SIG_BLOCK, &set, nullptr);
            UnitModels unit;

            testsupport::ProgramOutput run;
            std::thread program([&run] {
                run = testsupport::runProgramMain(rangeprobeMain,
                                                  {"rangeprobe", "-D", "2", "-m", "0", "-q", "--loop", "3"});
            });
            // Waits until more than two buffers were filled, so that the signal meets a
            // measurement in progress and not the start-up.
            const bool measuring =
                testsupport::waitUntil([&] { return unit.capture->filledAddresses().size() > 2; });
            ::kill(::getpid(), SIGINT);
            // Joined even if the capture never ran, since destroying a joinable thread terminates
            // the process. The join also makes it valid to read run, which the other thread
            // writes.
            program.join();
            if (!measuring) {
                return "the capture never ran: " + std::to_string(run.code) + run.err;
            }
            std::string failure;
            if (run.code != 0) {
                failure += "exit code " + std::to_string(run.code) + ": " + run.err + "; ";
            }
            if (unit.controller->registerValue(tavdevsim::MotorControllerModel::c_speedRegister) != 0) {
                failure += "the motor still turns; ";
            }
            const auto ids = unit.mcuModel->commandIds();
            // Searches backwards for the last start command, then for a stop issued after it. With
            // 2121, 2120 the stop is found; with 2120, 2121 the range after the start is empty,
            // the search returns start itself and the check fails. No start at all counts as a
            // failure too.
            const auto start = std::find(ids.rbegin(), ids.rend(), c_start);
            if (start == ids.rend() || std::find(ids.rbegin(), start, c_stop) == start) {
                failure += "the front ends were not stopped; ";
            }
            // Three cycles were requested; the interrupted one must still be reported as finished
            // and the second must not.
            if (run.out.find("Finished cycle #1") == std::string::npos ||
                run.out.find("Finished cycle #2") != std::string::npos) {
                failure += "not one cycle: " + run.out.substr(0, 2000);
            }
            return failure;
        });
    if (!outcome.ran) {
        GTEST_SKIP() << outcome.skipReason;
    }
    EXPECT_TRUE(outcome.exited) << outcome.signal;
    EXPECT_EQ(outcome.failure, "");
}

TEST_F(Cycle, TestModeNeverTouchesTheMicrocontroller)
{
    const auto outcome =
        testsupport::runInPrivateMountNamespace({{dir.path().string(), "/tmp"}}, []() -> std::string {
            UnitModels unit;
            const auto run = testsupport::runProgramMain(rangeprobeMain,
                                                         {"rangeprobe", "-T", "-D", "2", "-m", "100", "-q"});
            std::string failure;
            if (run.code != 0) {
                failure += "exit code " + std::to_string(run.code) + ": " + run.err + "; ";
            }
            // Only the microcontroller object's own stop as it ends, at tear-down.
            const auto ids = unit.mcuModel->commandIds();
            // Runs after the program has returned, so the stop sent at its end is already in the
            // list. An empty list passes as well.
            if (std::any_of(ids.begin(), ids.end(), [](unsigned short id) { return id != c_stop; })) {
                failure += "the microcontroller got commands:";
                for (const unsigned short id : ids) {
                    failure += " " + std::to_string(id);
                }
            }
            return failure;
        });
    if (!outcome.ran) {
        GTEST_SKIP() << outcome.skipReason;
    }
    EXPECT_TRUE(outcome.exited) << outcome.signal;
    EXPECT_EQ(outcome.failure, "");
}
