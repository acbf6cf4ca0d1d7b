#include "slowaxisangle/AngleStream.h"
#include "slowaxisangle/SlowAxisAngleError.h"
#include "tavdevsim/SimBoard.h"
#include "tavdevsim/SlowAxisMcuModel.h"
#include "tavrinolog/TavrinoLogger.h"
#include "tavrinosep/PollingActivator.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

using tgx::slowaxisangle::AngleStream;
using tgx::slowaxisangle::Counter0;
using tgx::slowaxisangle::getError;

namespace {

// The board with both slow-axis devices ticked by the test, and a running host polled every 30 ms.
class SlowAxisBoard : public testing::Test
{
protected:
    // The test ticks the two devices itself, the time stamp first, as the real ones come.
    SlowAxisBoard()
    {
        getError(nullptr);
        models.timing->setTickListener(nullptr);
    }
    ~SlowAxisBoard() override
    {
        host.cancel();
        if (thread.joinable()) {
            thread.join();
        }
    }
    void startHost()
    {
        thread = std::thread([this] { host.run(); });
    }
    std::vector<tgx::SlowAngleBase::Sample> samples()
    {
        std::lock_guard<std::mutex> hold(mutex);
        return received;
    }
    AngleStream::Callback collector()
    {
        return [this](const tgx::SlowAngleBase::Sample& sample) {
            std::lock_guard<std::mutex> hold(mutex);
            received.push_back(sample);
        };
    }
    // One tick of both devices: the stream steps over the time stamp before the sample is sent, so that
    // the sample, whose arrival pairs, finds its time stamp.
    bool tickAndStep(AngleStream& stream)
    {
        models.timing->tick();
        const bool stepped = stream.step();
        models.mcu->tick();
        return stepped;
    }

    tavdevsim::SimBoard board;
    tgx::devio::BackendScope scope{board};
    tgx::TavrinoLogger logger{"slowaxistest"};
    tavdevsim::SlowAxisModels models = tavdevsim::placeSlowAxis(board, std::chrono::milliseconds(0));
    tgx::tavrinosep::PollingActivator activator{std::chrono::milliseconds(30)};
    tgx::slowaxisangle::Host host{logger, activator, nullptr};
    std::thread thread;
    std::mutex mutex;
    std::vector<tgx::SlowAngleBase::Sample> received;
};

} // namespace

TEST_F(SlowAxisBoard, CounterOpensSetsThePeriodAndRunsAndStops)
{
    Counter0 counter(logger);
    ASSERT_TRUE(counter.open());
    EXPECT_TRUE(counter.isOpen());
    EXPECT_EQ(models.timing->periodRegister(), 249999u);
    EXPECT_EQ(counter.getPeriod(), 500000u);
    EXPECT_EQ(models.timing->status(), Counter0::c_irqFlag);
    EXPECT_FALSE(counter.isRunning());
    counter.go();
    EXPECT_EQ(models.timing->control() & 0x1011u, 0x1011u);
    EXPECT_TRUE(counter.isRunning());
    counter.stop();
    EXPECT_EQ(models.timing->control() & 0x1010u, 0u);
    EXPECT_FALSE(counter.isRunning());
    counter.close();
    EXPECT_FALSE(counter.isOpen());
    EXPECT_EQ(testsupport::thrownText<std::logic_error>([&] { counter.go(); }),
              "Failed assertion: 'm_registers' @[src/lib/slowaxisangle/SlowAxisAngleCounter0:140]");
    std::uint64_t timestamp = 0;
    EXPECT_EQ(testsupport::thrownText<std::logic_error>([&] { counter.waitForIRQ(timestamp); }),
              "Failed assertion: 'm_uioFd != -1' @[src/lib/slowaxisangle/SlowAxisAngleCounter0:158]");
    EXPECT_EQ(testsupport::thrownText<std::logic_error>([&] { counter.unmaskIRQ(); }),
              "Failed assertion: 'm_uioFd != -1' @[src/lib/slowaxisangle/SlowAxisAngleCounter0:223]");
}

TEST_F(SlowAxisBoard, WaitForIrqTickNothingMissingFlagAndSpurious)
{
    Counter0 counter(logger);
    ASSERT_TRUE(counter.open());
    counter.go();
    std::uint64_t timestamp = 0;
    EXPECT_EQ(counter.waitForIRQ(timestamp), Counter0::Nothing);

    models.timing->tick();
    ASSERT_EQ(counter.waitForIRQ(timestamp), Counter0::Tick);
    EXPECT_EQ(timestamp, 500000u);
    EXPECT_EQ(counter.getCurrentTimestamp(), 500000u);
    // The program re-enables the interrupt after each one.
    EXPECT_TRUE(testsupport::waitUntil([&] { return models.timing->unmasks() >= 2; }));

    // A new time stamp without the flag: the flag was missed, the tick counts.
    models.timing->tick();
    models.timing->setStatus(0);
    ASSERT_EQ(counter.waitForIRQ(timestamp), Counter0::Tick);
    EXPECT_EQ(timestamp, 1000000u);

    // An interrupt with neither flag nor a new time stamp is spurious.
    models.timing->setStatus(0);
    models.timing->interruptOnly();
    EXPECT_EQ(counter.waitForIRQ(timestamp), Counter0::Nothing);
    EXPECT_EQ(timestamp, 1000000u);

    // The memory file keeps the written 0x1000, so after a tick even an interrupt without a new time stamp
    // reads as a tick.
    models.timing->tick();
    EXPECT_EQ(counter.waitForIRQ(timestamp), Counter0::Tick);
    models.timing->interruptOnly();
    EXPECT_EQ(counter.waitForIRQ(timestamp), Counter0::Tick);
    EXPECT_EQ(models.timing->status(), Counter0::c_irqFlag);
}

TEST(SlowAxisCounter, OpenWithoutTheUioDeviceFailsWithItsText)
{
    tavdevsim::SimBoard board;
    tgx::devio::BackendScope scope(board);
    tgx::TavrinoLogger logger("slowaxistest");
    Counter0 counter(logger);
    EXPECT_FALSE(counter.open());
    EXPECT_FALSE(counter.isOpen());
    std::string text;
    EXPECT_EQ(getError(&text), tgx::slowaxisangle::error::String);
    EXPECT_EQ(text.rfind("open /dev/uio-timing_module: ", 0), 0u) << text;
    EXPECT_EQ(getError(&text), tgx::slowaxisangle::error::None);
    EXPECT_EQ(text, "no error");

    tgx::tavrinosep::PollingActivator activator(std::chrono::milliseconds(30));
    tgx::slowaxisangle::Host host(logger, activator, nullptr);
    AngleStream stream(host, logger);
    EXPECT_EQ(testsupport::thrownText<std::runtime_error>([&] { stream.open(nullptr); }),
              "Failed assertion 'm_counter0.open()' Could not open counter device "
              "@[src/lib/slowaxisangle/AngleStream:32]");
}

TEST_F(SlowAxisBoard, StreamPairsTicksWithRisingTimestamps)
{
    AngleStream stream(host, logger);
    startHost();
    stream.open(collector());
    EXPECT_TRUE(stream.isRunning());
    EXPECT_EQ(stream.getLastAngle(), -1.0);
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(tickAndStep(stream));
        // Each sample reaches the host before the next tick, as the real microcontroller's are.
        ASSERT_TRUE(
            testsupport::waitUntil([&] { return samples().size() == static_cast<std::size_t>(i + 1); }));
    }
    const auto out = samples();
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i].timestamp, 500000u * (i + 1));
        EXPECT_DOUBLE_EQ(out[i].angle, tavdevsim::SlowAxisMcuModel::angleOf(static_cast<unsigned>(i + 1)));
        EXPECT_EQ(out[i].tickCount, i + 1);
        EXPECT_EQ(out[i].status, 0);
    }
    EXPECT_TRUE(stream.isCommunicationOk());
    EXPECT_DOUBLE_EQ(stream.getLastAngle(), tavdevsim::SlowAxisMcuModel::angleOf(12));
    stream.stop();
    EXPECT_EQ(stream.getLastAngle(), -1.0);
    std::string text;
    EXPECT_EQ(getError(&text), 3);
    EXPECT_EQ(text, "no error");
    stream.close();
}

TEST_F(SlowAxisBoard, ShortPayloadIsDroppedAndALostTickFailsTheStep)
{
    AngleStream stream(host, logger);
    startHost();
    stream.open(collector());
    ASSERT_TRUE(tickAndStep(stream));
    ASSERT_TRUE(testsupport::waitUntil([&] { return samples().size() == 1; }));

    // 20 bytes: too small, nothing fed; the next tick's time stamp has no partner yet.
    models.mcu->shortenNextEvent(20);
    ASSERT_TRUE(tickAndStep(stream));
    ASSERT_TRUE(testsupport::waitUntil([&] { return models.mcu->pending() == 0; }));
    EXPECT_EQ(samples().size(), 1u);

    // Two lost samples: the pairing's error state fails the next step with its text.
    models.mcu->skipTicks(2);
    models.mcu->tick();
    ASSERT_TRUE(testsupport::waitUntil([&] { return models.mcu->pending() == 0; }));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !stream.step(); }));
    std::string text;
    EXPECT_EQ(getError(&text), tgx::slowaxisangle::error::String);
    EXPECT_EQ(text, "mcu step too big");
    stream.close();
}

TEST_F(SlowAxisBoard, ClosedStreamIgnoresLateEvents)
{
    {
        AngleStream stream(host, logger);
        startHost();
        stream.open(collector());
        stream.close();
    }
    // The stream is gone; its event still arrives and reaches the empty handler.
    models.mcu->tick();
    ASSERT_TRUE(testsupport::waitUntil([&] { return models.mcu->pending() == 0; }));
    EXPECT_TRUE(samples().empty());
}

TEST(SlowAxisError, SepCommandTexts)
{
    tavdevsim::SimBoard board;
    tgx::devio::BackendScope scope(board);
    tgx::TavrinoLogger logger("slowaxistest");
    tgx::tavrinosep::PollingActivator activator(std::chrono::milliseconds(30));
    tgx::slowaxisangle::Host host(logger, activator, nullptr);
    SEP::CommandC command(106, host.getChannel(), nullptr);
    std::string text;
    tgx::slowaxisangle::setSEPCommandError(command, SEP::SepSendFailed, "InitCcdTap");
    EXPECT_EQ(getError(&text), tgx::slowaxisangle::error::SEPCommand);
    EXPECT_EQ(text, "executing sep command 106 (InitCcdTap): send failed");
    tgx::slowaxisangle::setSEPCommandError(command, SEP::SepTimeout, "InitCcdTap");
    getError(&text);
    EXPECT_EQ(text, "executing sep command 106 (InitCcdTap): timeout");
    tgx::slowaxisangle::setSEPCommandError(command, static_cast<SEP::ProtRcT>(7), "x");
    getError(&text);
    EXPECT_EQ(text, "executing sep command 106 (x): ret 7");
    EXPECT_EQ(testsupport::thrownText<std::logic_error>(
                  [&] { tgx::slowaxisangle::setSEPCommandError(command, SEP::SepOk, "x"); }),
              "Failed assertion: 'sepret != SEP::SepOk' @[src/lib/slowaxisangle/SlowAxisAngleSetError:30]");
    tgx::slowaxisangle::setInternalError("internal %d", 5);
    EXPECT_EQ(getError(&text), tgx::slowaxisangle::error::Internal);
    EXPECT_EQ(text, "internal 5");
}

TEST_F(SlowAxisBoard, AReopenedStreamPairsAgainWithANewCombinator)
{
    AngleStream stream(host, logger);
    startHost();
    stream.open(collector());
    ASSERT_TRUE(tickAndStep(stream));
    ASSERT_TRUE(testsupport::waitUntil([&] { return samples().size() == 1; }));
    stream.close();
    EXPECT_FALSE(stream.isRunning());
    // Five lost samples would put the old pairing into its error state; the new one locks on the next.
    models.mcu->skipTicks(5);
    stream.open(collector());
    EXPECT_EQ(stream.getLastAngle(), -1.0);
    ASSERT_TRUE(tickAndStep(stream));
    ASSERT_TRUE(testsupport::waitUntil([&] { return samples().size() == 2; }));
    EXPECT_EQ(samples()[1].tickCount, 7u);
    EXPECT_TRUE(tickAndStep(stream));
    stream.close();
}
