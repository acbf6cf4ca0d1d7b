/*
 * Runs the motor classes against a simulated board and compares what reaches it: register writes,
 * SPI address bytes, GPIO levels and log text. The fixture installs the board as the device
 * backend, so the code under test opens its usual device paths and ends up at the models. Expected
 * values are mostly exact sequences, so an added or reordered register access or line change fails
 * a test. The last two tests use no board: one covers the register functions without a connection,
 * the other the null axis.
 */
#include "fastaxismotor/FastAxisMotor.h"
#include "fastaxismotor/FastAxisDevice.h"
#include "fastaxismotor/RotorLockDriver.h"
#include "fastaxismotor/ti8308/drv8308.h"

#include "tavdevsim/MotorControllerModel.h"
#include "tavdevsim/SimBoard.h"
#include "tavdevsim/StallwatchModel.h"
#include "tavrinolog/TavrinoLogger.h"
#include "testsupport/TempDir.h"
#include "testsupport/Wait.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

using testsupport::thrownText;
using Controller = tavdevsim::MotorControllerModel;
using Writes = std::vector<Controller::Write>;

namespace {

// Every value written to the lines it watches, in order, as (line, level).
struct LineLog
{
    // Held for each access to the list: the recorder appends under it, the tests copy and clear
    // under it.
    std::mutex mutex;
    std::vector<std::pair<unsigned, int>> writes;
};

// Line model that appends each written level to the shared log. One recorder is attached per line,
// and the number it receives on attachment tells the entries of the lines apart.
class LineRecorder : public tavdevsim::GpioLineModel
{
public:
    explicit LineRecorder(std::shared_ptr<LineLog> log) : m_log(std::move(log)) {}
    void attach(tavdevsim::SimBoard&, unsigned number) override { m_number = number; }
    void valueWritten(int level) override
    {
        std::lock_guard<std::mutex> hold(m_log->mutex);
        m_log->writes.emplace_back(m_number, level);
    }

private:
    std::shared_ptr<LineLog> m_log;
    unsigned m_number = 0;
};

// The board with the motor controller on its SPI device, the rotor-lock device and a recorder on the
// motor's output lines.
struct MotorBoard : testing::Test
{
    MotorBoard()
    {
        // The devices must be on the board before a test builds a motor, because the motor's
        // constructor opens them by path.
        board.addSpiDevice(tgx::FastAxisMotor::s_spiDevice, controller);
        board.addCharDevice(tgx::FastAxisMotor::s_rotorLockDevice, stallwatch);
        for (unsigned line : {411u, 412u, 413u, 414u}) {
            board.addGpioModel(line, std::make_shared<LineRecorder>(lines));
        }
    }
    std::vector<std::pair<unsigned, int>> lineWrites()
    {
        std::lock_guard<std::mutex> hold(lines->mutex);
        // Returns a copy, so the comparison in the test needs no lock.
        return lines->writes;
    }
    // The log text the calls so far have written.
    std::string logged()
    {
        // Pending records must be written out before the capture is read. The test has to call
        // CaptureStdout first, and reading the text ends that capture, so each use needs a new
        // one.
        logger.processPendingMessages();
        // The records are JSON, which escapes every slash.
        std::string text = testing::internal::GetCapturedStdout();
        // Drops only the backslash and searches on from the slash left behind, so paths can be
        // compared in their plain form, such as /dev/stallwatch.
        for (auto at = text.find("\\/"); at != std::string::npos; at = text.find("\\/", at)) {
            text.erase(at, 1);
        }
        return text;
    }
    // The address bytes of the SPI frames since the last clear.
    std::vector<int> frameAddresses()
    {
        std::vector<int> out;
        for (const auto& t : board.transactions()) {
            if (t.kind == tavdevsim::Transaction::SpiTransfer) {
                // The first byte of a frame carries the register address, with bit 7 set for a
                // read: 0x8B reads register 0x0B, 0x0B writes it.
                out.push_back(t.bytes.at(0));
            }
        }
        return out;
    }

    // The order of these members matters: the scope refers to the board and the stallwatch model
    // takes the controller, so each must follow what it uses. Destruction runs in reverse, which
    // ends the scope while the board still exists.
    tavdevsim::SimBoard board;
    tgx::devio::BackendScope scope{board};
    tgx::TavrinoLogger logger{"motortest"};
    std::shared_ptr<Controller> controller = std::make_shared<Controller>();
    std::shared_ptr<tavdevsim::StallwatchModel> stallwatch =
        std::make_shared<tavdevsim::StallwatchModel>(controller);
    std::shared_ptr<LineLog> lines = std::make_shared<LineLog>();
};

// Address and value of the writes expected at power-up. Register 0x00 has bit 10 clear in 0xF1A4,
// so the motor starts out counter-clockwise.
const Writes c_defaults = {{0x00, 0xF1A4}, {0x01, 0x003C}, {0x02, 0x140A}, {0x03, 0x6F82},
                           {0x04, 0x0155}, {0x05, 0x1000}, {0x06, 0x0000}, {0x07, 0x0000},
                           {0x08, 0x0000}, {0x09, 0xA000}, {0x0A, 0xF400}, {0x0B, 0x0000}};

Writes operator+(Writes a, const Writes& b)
{
    // The left operand is taken by value, so extending it leaves the caller's list unchanged.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

// Detection happens inside the constructor: the speed register is overwritten with a different
// value, read back and restored, and only then are the defaults loaded. Each case starts from
// another register content and checks the full traffic.
TEST_F(MotorBoard, PowerUpProbesTheSpeedRegisterThenWritesTheDefaultsInOrder)
{
    struct Case
    {
        const char* name;
        std::uint16_t speedRegister;
        std::uint16_t probe;
        std::uint16_t restored;
    };
    // The expected probe is the present speed plus one within 12 bits: 4095 + 1 wraps to 0, 0
    // gives 1, and 0xF234 is cut to 0x234 and gives 0x235. The restored value is the cut one, not
    // the original 16 bits.
    const Case cases[] = {
        {"4095 is probed with 0", 4095, 0, 4095},
        {"0 is probed with 1", 0, 1, 0},
        {"bits above 11 are not part of the speed", 0xF234, 0x235, 0x234},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        controller->setRegister(0x0B, c.speedRegister);
        controller->clearWrites();
        board.clearTransactions();
        {
            std::lock_guard<std::mutex> hold(lines->mutex);
            lines->writes.clear();
        }
        tgx::FastAxisDevice device(logger);
        // Probe, restored speed, the defaults, and last a zero to 0x0C, which clears the faults.
        const Writes expectedWrites =
            Writes({{0x0B, c.probe}, {0x0B, c.restored}}) + c_defaults + Writes({{0x0C, 0x0000}});
        EXPECT_EQ(controller->writes(), expectedWrites);
        // Reads: the speed twice, the faults, every register of the shadow; writes between them.
        std::vector<int> expected = {0x8B, 0x0B, 0x8B, 0x0B, 0x8C};
        for (int a = 0; a <= 0x0B; ++a) {
            expected.push_back(0x80 | a);
        }
        // Goes one address further than the read loop, because the write pass ends with the fault
        // register 0x0C.
        for (int a = 0; a <= 0x0C; ++a) {
            expected.push_back(a);
        }
        EXPECT_EQ(frameAddresses(), expected);
        EXPECT_EQ(controller->lastSpeedHz(), 512000u);
        const std::vector<std::pair<unsigned, int>> sequence = {{411, 1}, {411, 0}, {412, 0},
                                                                {414, 0}, {412, 1}, {411, 0}};
        EXPECT_EQ(lineWrites(), sequence);
        EXPECT_EQ(board.gpioLevel(411), 0) << "left disabled";
        EXPECT_EQ(board.gpioDirection(416), "in");
        EXPECT_EQ(board.gpioDirection(417), "in");
    }
}

// An unanswered probe makes the device class throw from its constructor, while the motor class can
// be built and reports false from reInitialize.
TEST_F(MotorBoard, ADisconnectedControllerIsNotDetected)
{
    controller->setDisconnected(true);
    EXPECT_EQ(thrownText<std::runtime_error>([&] { tgx::FastAxisDevice device(logger); }),
              "FastAxisDevice: could not detect device");
    EXPECT_EQ(board.gpioLevel(411), 0);

    tgx::FastAxisMotor motor(logger);
    EXPECT_FALSE(drv8308_detect());
    EXPECT_FALSE(drv8308_init());
    // Starts from an enabled motor, so the low level found afterwards is the work of reInitialize.
    ASSERT_TRUE(motor.enable());
    EXPECT_FALSE(motor.reInitialize());
    EXPECT_EQ(board.gpioLevel(411), 0) << "the enable line is low again after a failed power-up";
    // The same motor object recovers once the chip answers; it need not be built again.
    controller->setDisconnected(false);
    EXPECT_TRUE(drv8308_detect());
    EXPECT_TRUE(motor.reInitialize());
}

TEST_F(MotorBoard, SpeedIsRefusedAbove1500AndZeroDisablesTheMotor)
{
    tgx::FastAxisDevice device(logger);
    ASSERT_TRUE(device.motorSetSpeedTicks(1500));
    EXPECT_EQ(controller->registerValue(0x0B), 1500);
    EXPECT_EQ(board.gpioLevel(411), 1) << "a speed enables the motor";
    EXPECT_EQ(device.motorGetSpeedTicks(), 1500);

    // The capture starts after the accepted calls, so the text searched belongs to the refused
    // one.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(device.motorSetSpeedTicks(1501));
    EXPECT_NE(logged().find("sa:: value too high (1501), ignored"), std::string::npos);
    EXPECT_EQ(controller->registerValue(0x0B), 1500) << "register untouched";

    EXPECT_TRUE(device.motorSetSpeedTicks(0));
    EXPECT_EQ(controller->registerValue(0x0B), 0);
    EXPECT_EQ(board.gpioLevel(411), 0);
    // The level alone could not show a repeated disable, since the line is already low; the number
    // of writes can.
    const int enableWrites = board.gpioWrites(411, "value");
    controller->clearWrites();
    EXPECT_TRUE(device.motorSetSpeedTicks(0)) << "already disabled";
    EXPECT_EQ(controller->writes(), Writes({{0x0B, 0}}));
    EXPECT_EQ(board.gpioWrites(411, "value"), enableWrites + 1) << "line 411 is driven low again";

    // The upper four bits are not part of the speed: 0xF123 & 0x0FFF is 0x123.
    controller->setRegister(0x0B, 0xF123);
    EXPECT_EQ(device.motorGetSpeedTicks(), 0x123) << "the 12 bits of the chip's register";
}

// Setting the bit turns the default 0xF1A4 into 0xF5A4 (0xF1A4 | 0x0400) and clearing it gives
// 0xF1A4 back, so the other bits of the register must survive both calls.
TEST_F(MotorBoard, DirectionIsBit10OfTheFirstRegister)
{
    tgx::FastAxisDevice device(logger);
    ASSERT_TRUE(device.motorSetDirClockwise(true));
    EXPECT_EQ(controller->registerValue(0x00), 0xF5A4);
    EXPECT_TRUE(device.motorIsDirClockwise());
    ASSERT_TRUE(device.motorSetDirClockwise(false));
    EXPECT_EQ(controller->registerValue(0x00), 0xF1A4);
    EXPECT_FALSE(device.motorIsDirClockwise());
    // The direction is read from the chip, not from the shadow.
    controller->setRegister(0x00, 0x0400);
    EXPECT_TRUE(device.motorIsDirClockwise());
}

TEST_F(MotorBoard, BrakeResetAndRegisterAccess)
{
    tgx::FastAxisMotor motor(logger);
    ASSERT_TRUE(motor.breakEnable());
    EXPECT_TRUE(motor.isBreakActive());
    EXPECT_EQ(board.gpioLevel(414), 1);
    ASSERT_TRUE(motor.breakDisable());
    EXPECT_FALSE(motor.isBreakActive());

    // Bits outside a register's groups are dropped when the shadow splits what it reads.
    controller->setRegister(0x01, 0xFF3C);
    controller->setRegister(0x02, 0x1234);
    controller->setRegister(0x04, 0xFFFF);
    controller->setRegister(0x06, 0xFFFF);
    board.clearTransactions();
    ASSERT_TRUE(motor.resetMotor());
    // Two writes, high then low, make one reset pulse.
    EXPECT_EQ(board.gpioWrites(413, "value"), 2);
    EXPECT_EQ(board.gpioLevel(413), 0);
    std::vector<int> reads;
    for (int a = 0; a <= 0x0B; ++a) {
        reads.push_back(0x80 | a);
    }
    EXPECT_EQ(frameAddresses(), reads);

    // Address 0x2A lies outside the shadowed registers 0x00 to 0x0B, so direct access passes all
    // 16 bits through without masking.
    ASSERT_TRUE(motor.writeReg(0x2A, 0xBEEF));
    unsigned short value = 0;
    ASSERT_TRUE(motor.readReg(0x2A, value));
    EXPECT_EQ(value, 0xBEEF);

    controller->clearWrites();
    ASSERT_TRUE(drv8308_update_registers());
    // Shows which bits the shadow keeps: 0xFF3C in 0x01 loses its upper byte and becomes 0x003C,
    // 0xFFFF in 0x06 loses bits 13 and 14 and becomes 0x9FFF, while 0x02 and 0x04 come back whole.
    // Registers the test did not preset are read as 0, not as the driver's defaults.
    const Writes expected = {{0x00, 0}, {0x01, 0x003C}, {0x02, 0x1234}, {0x03, 0}, {0x04, 0xFFFF},
                             {0x05, 0}, {0x06, 0x9FFF}, {0x07, 0},      {0x08, 0}, {0x09, 0},
                             {0x0A, 0}, {0x0B, 0},      {0x0C, 0}};
    EXPECT_EQ(controller->writes(), expected) << "the shadow as read by the reset, then the faults cleared";
}

TEST_F(MotorBoard, TheLockStatusComesFromTheRotorLockDevice)
{
    tgx::FastAxisDevice device(logger);
    EXPECT_FALSE(device.motorIsLocked()) << "standing still";
    // An hour keeps the model in its run-up however slowly the test runs, so the next check does
    // not depend on timing.
    stallwatch->setLockDelay(std::chrono::hours(1));
    ASSERT_TRUE(device.motorSetSpeedTicks(870));
    EXPECT_FALSE(device.motorIsLocked()) << "running up";
    stallwatch->setLockDelay(std::chrono::milliseconds(20));
    // The lock arrives after real time has passed, so the test polls for it instead of sleeping a
    // fixed time.
    EXPECT_TRUE(testsupport::waitUntil([&] { return device.motorIsLocked(); }));
    ASSERT_TRUE(device.motorSetSpeedTicks(0));
    EXPECT_FALSE(device.motorIsLocked());

    // The neighbours of 2 matter: 1 and 3 rule out a threshold, and 3, which shares a bit with 2,
    // rules out a bit test.
    const std::pair<std::uint32_t, bool> statuses[] = {{0, false}, {1, false}, {2, true}, {3, false}};
    for (const auto& [status, locked] : statuses) {
        stallwatch->forceStatus(status);
        EXPECT_EQ(device.motorIsLocked(), locked) << status;
    }
}

TEST_F(MotorBoard, ConstructionSetsTheSpeedToleranceAndLogsWhatItFinds)
{
    // Starts from a tolerance other than the motor's own 7, so that the BEFORE and AFTER records
    // differ.
    std::uint32_t three = 3;
    ASSERT_EQ(stallwatch->ioctl(tavdevsim::StallwatchModel::c_setSpeedThreshold,
                                reinterpret_cast<unsigned long>(&three)),
              0);
    testing::internal::CaptureStdout();
    {
        tgx::FastAxisMotor motor(logger);
        EXPECT_EQ(stallwatch->speedThreshold(), 7u);
    }
    auto text = logged();
    EXPECT_NE(text.find("Speed tolerance BEFORE changing: 3"), std::string::npos) << text;
    EXPECT_NE(text.find("Speed tolerance AFTER changing: 7"), std::string::npos) << text;
    EXPECT_NE(text.find("RotorLock initialised speed: 7"), std::string::npos) << text;

    // With requests failing, setting the tolerance stops at the read it does for its first log
    // record. The logged text is therefore 'could not get', although it was the setter that was
    // called, and the constructor still completes.
    stallwatch->failRequests(true);
    testing::internal::CaptureStdout();
    {
        tgx::FastAxisMotor motor(logger);
    }
    text = logged();
    EXPECT_NE(text.find("Problem setting speed Failed assertion 'not (rc)' RotorLockDrive: could not get "
                        "speed tolerance @[src/lib/fastaxismotor/FastAxisMotor:59]"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Problem getting speed: Failed assertion 'not (rc)'"), std::string::npos) << text;
    stallwatch->failRequests(false);

    // The motor catches these errors, so a driver on a descriptor of its own is needed to see the
    // exception itself.
    const int fd = tgx::devio::open(tgx::FastAxisMotor::s_rotorLockDevice.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    tgx::RotorLockDriver driver(logger, fd);
    // Requests work again here, so the reads succeed and the model refuses only the value 8. This
    // reaches the setter's own check, and the tolerance stays at 7.
    EXPECT_EQ(thrownText<std::runtime_error>([&] { driver.setSpeedTolerance(8); }),
              "Failed assertion 'not (rc)' RotorLockDrive: could not set speed tolerance "
              "@[src/lib/fastaxismotor/FastAxisMotor:70]");
    EXPECT_EQ(driver.getSpeedTolerance(), 7u);
    tgx::devio::close(fd);
}

TEST_F(MotorBoard, WithoutTheRotorLockDeviceConstructionFails)
{
    // A second board with the controller but no rotor-lock device; the inner scope puts it in
    // place of the fixture's board for the rest of the test.
    tavdevsim::SimBoard bare;
    bare.addSpiDevice(tgx::FastAxisMotor::s_spiDevice, controller);
    tgx::devio::BackendScope bareScope(bare);
    testing::internal::CaptureStdout();
    EXPECT_EQ(thrownText<std::runtime_error>([&] { tgx::FastAxisMotor motor(logger); }),
              "Lock monitoring unavailable");
    EXPECT_NE(logged().find("Cannot open rotor status device: /dev/stallwatch"), std::string::npos);
    // Nothing was left registered: the next exchange finds no connection.
    unsigned short value = 0;
    // A std::logic_error here shows that the constructor withdrew its SPI connection before
    // passing the exception on.
    EXPECT_THROW(drv8308_read_register(0x00, value), std::logic_error);
}

TEST_F(MotorBoard, AStatusReadOfAnyOtherLengthThrows)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("short");
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0600);
        // The length is given explicitly because the data contains a zero byte. Two bytes are half
        // a status word, so the read must be refused even though its first byte is the locked
        // value 2.
        ASSERT_EQ(::write(fd, "\x02\x00", 2), 2);
        ::close(fd);
    }
    const int fd = ::open(path.c_str(), O_RDONLY);
    tgx::RotorLockDriver driver(logger, fd);
    EXPECT_EQ(thrownText<std::runtime_error>([&] { driver.isLocked(); }),
              "Failed assertion 'rc == sizeof(rotorStatus)' RotorLockDrive: could not detect lock status "
              "@[src/lib/fastaxismotor/FastAxisMotor:49]");
    ::close(fd);
}

// Without a connection the register functions throw std::logic_error; a false result is kept for a
// chip that does not answer.
TEST(RegisterDriver, ATransferFailureThrowsTheAssertionText)
{
    drv8308_register_spi(nullptr);
    unsigned short value = 0;
    EXPECT_EQ(thrownText<std::logic_error>([&] { drv8308_read_register(0x0B, value); }),
              "Failed assertion: 'rv' @[src/lib/fastaxismotor/ti8308/drv8308:830]");
    EXPECT_THROW(drv8308_init(), std::logic_error);
}

// The setters get non-zero and true arguments, so a base class that stored them would show it in
// the getters that follow.
TEST(NullFastAxis, DoesNothingAndAnswersFalse)
{
    tgx::TavrinoLogger logger("nullaxis");
    tgx::FastAxis axis(logger);
    EXPECT_FALSE(axis.motorSetSpeedTicks(100));
    EXPECT_EQ(axis.motorGetSpeedTicks(), 0);
    EXPECT_FALSE(axis.motorSetDirClockwise(true));
    EXPECT_FALSE(axis.motorIsDirClockwise());
    EXPECT_FALSE(axis.motorSetBreak(true));
    EXPECT_FALSE(axis.motorIsBreakActive());
    EXPECT_FALSE(axis.motorIsLocked());
    EXPECT_FALSE(axis.motorInitialize());
}
