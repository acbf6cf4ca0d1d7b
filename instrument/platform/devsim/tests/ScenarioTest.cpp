/*
 * Drives the simulated board through device calls such as open, ioctl, read and write, so the
 * models are judged by what a driver would see. The Scenario tests write a text file, load it into
 * a SimBoard and then reach for the device nodes it should have created. The other two start a
 * model or threads directly on the board and check how they run and stop.
 */
#include "tavdevsim/Scenario.h"
#include "tavdevsim/SepSlave.h"
#include "tavdevsim/ZirkEncoderModel.h"
#include "testsupport/Files.h"
#include "testsupport/TempDir.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <thread>

TEST(Scenario, PlacesItsModelsAndRefusesUnknownLines)
{
    testsupport::TempDir dir;
    const std::string path = (dir.path() / "board.scenario").string();
    // The slave address is hexadecimal without a prefix: 65 here answers at 0x65 below. The gpio
    // number is decimal.
    testsupport::writeFile(path, "# comment\nsep-slave efi 65 77\ngpio 77 in 1\n");
    tavdevsim::SimBoard board;
    tavdevsim::loadScenario(board, path);
    EXPECT_TRUE(board.gpioExported(77));
    EXPECT_EQ(board.gpioLevel(77), 1);
    const int fd = board.open("/dev/i2c-efi", O_RDWR, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(board.ioctl(fd, I2C_SLAVE, 0x65), 0);
    // Starts at 0xff so that the zero checked below must have come from the slave.
    unsigned char length[2] = {0xff, 0xff};
    EXPECT_EQ(board.read(fd, length, 2), 2);
    EXPECT_EQ(length[0], 0);
    board.close(fd);

    testsupport::writeFile(path, "sep-slave 0\n");
    EXPECT_NE(testsupport::thrownText<std::runtime_error>([&] {
                  tavdevsim::loadScenario(board, path);
              }).find(":1: sep-slave <bus> <address>"),
              std::string::npos);
    testsupport::writeFile(path, "\nlaser 1\n");
    EXPECT_NE(testsupport::thrownText<std::runtime_error>([&] {
                  tavdevsim::loadScenario(board, path);
              }).find(":2: unknown keyword laser"),
              std::string::npos);
}

TEST(SimBoard, ModelThreadsEndWithTheBoard)
{
    // Both flags are declared before the board because its threads hold references to them until
    // it is destroyed.
    std::atomic<int> ended{0};
    std::atomic<bool> running{false};
    {
        tavdevsim::SimBoard board;
        for (int i = 0; i < 2; ++i) {
            board.startThread([&](const std::atomic<bool>& stop) {
                running = true;
                while (!stop.load()) {
                    std::this_thread::yield();
                }
                ++ended;
            });
        }
        // Waits for proof that at least one thread is in its body; otherwise the board could go
        // before any had begun.
        ASSERT_TRUE(testsupport::waitUntil([&] { return running.load(); }));
    }
    // Two is certain at this point only if the board's destructor raised stop and waited for both
    // threads.
    EXPECT_EQ(ended.load(), 2);
}

TEST(Scenario, PlacesTheEdmUnitsModels)
{
    testsupport::TempDir dir;
    const std::string path = (dir.path() / "unit.scenario").string();
    // The adjacent literals join without a break, so capture-dma and its options raw test-pattern
    // rate 1000 are one scenario line.
    testsupport::writeFile(path, "edm-mcu\nmotor-controller /dev/spidev32766.0 /dev/stallwatch\ncapture-dma "
                                 "raw test-pattern rate 1000\nedm-block\n"
                                 "nimbra-trigger\nzirk-encoder\n");
    tavdevsim::SimBoard board;
    tavdevsim::loadScenario(board, path);
    for (const char* device :
         {"/dev/rangedma0", "/dev/stallwatch", "/dev/spidev32766.0", "/dev/uio1", "/dev/uio-laser_safety"}) {
        const int fd = board.open(device, O_RDWR, 0);
        EXPECT_GE(fd, 0) << device;
        board.close(fd);
    }
    // No line of the scenario names bus 0 or address 0x20, so this slave's place comes from a
    // keyword's own default.
    const int bus = board.open("/dev/i2c-0", O_RDWR, 0);
    ASSERT_GE(bus, 0);
    ASSERT_EQ(board.ioctl(bus, I2C_SLAVE, 0x20), 0);
    unsigned char length[2] = {0xff, 0xff};
    EXPECT_EQ(board.read(bus, length, 2), 2);
    board.close(bus);

    for (const char* line : {"capture-dma\n", "capture-dma sparse\n", "capture-dma raw fast\n"}) {
        testsupport::writeFile(path, line);
        EXPECT_NE(testsupport::thrownText<std::runtime_error>([&] {
                      // A new board for each line keeps an earlier load from causing the error.
                      tavdevsim::SimBoard other;
                      tavdevsim::loadScenario(other, path);
                  }).find(":1: capture-dma"),
                  std::string::npos)
            << line;
    }
}

TEST(Encoder, OnTheFastAxisItSamplesWhileItsTriggerRuns)
{
    using tavdevsim::ZirkEncoderModel;
    tavdevsim::SimBoard board;
    auto motor = std::make_shared<tavdevsim::MotorControllerModel>();
    motor->setRegister(tavdevsim::MotorControllerModel::c_speedRegister, 540);
    auto encoder = ZirkEncoderModel::addTo(board, "/dev/uio1", motor);
    const int fd = board.open("/dev/uio1", O_RDWR, 0);
    ASSERT_GE(fd, 0);
    // Arms the interrupt and takes the next one: the FIFO's time stamp and angle then.
    auto nextBlock = [&](std::uint32_t& time, std::uint32_t& angle) {
        const std::uint32_t arm = 1;
        EXPECT_EQ(board.write(fd, &arm, sizeof arm), static_cast<ssize_t>(sizeof arm));
        pollfd entry{fd, POLLIN, 0};
        // The poll itself does not wait; waitUntil sets the limit. Giving up here keeps the read
        // below from blocking when no interrupt comes.
        if (!testsupport::waitUntil([&] { return ::poll(&entry, 1, 0) == 1; })) {
            return false;
        }
        // Reading the interrupt count consumes the event, so the next poll waits for a new one.
        std::uint32_t count = 0;
        EXPECT_EQ(board.read(fd, &count, sizeof count), static_cast<ssize_t>(sizeof count));
        time = encoder->word(ZirkEncoderModel::c_fifoBase + 0x08);
        angle = encoder->word(ZirkEncoderModel::c_fifoBase + 0x0C);
        return true;
    };
    encoder->setWord(ZirkEncoderModel::c_triggerBase, 0x21);
    std::uint32_t time[2];
    std::uint32_t angle[2];
    ASSERT_TRUE(nextBlock(time[0], angle[0]));
    ASSERT_TRUE(nextBlock(time[1], angle[1]));
    // Exact equality needs the second block to follow directly on the first. Unsigned subtraction
    // stays right if a counter wraps, and it also drops whole turns from the angle: 1.149 turns
    // leave 0.149 of 2^32, about 640 million.
    EXPECT_EQ(time[1] - time[0], ZirkEncoderModel::c_blockSamples * ZirkEncoderModel::c_sampleTicks);
    // 540 ticks turn the mirror at 29.9 Hz: 64 samples of 0.6 ms take 1.149 turns.
    EXPECT_NEAR(static_cast<std::uint32_t>(angle[1] - angle[0]) / 4294967296.0, 0.149, 0.001);
    EXPECT_NE(angle[0], 0u);
    // One delivery for each arming: two calls of nextBlock, two blocks.
    EXPECT_EQ(encoder->delivered(), 2u);
    board.close(fd);
}

TEST(Scenario, SlowAxisPlacesTheMicrocontrollerAndTheTimingModule)
{
    testsupport::TempDir dir;
    const std::string path = (dir.path() / "board.scenario").string();
    // The 0 is not the slave's bus number, as the slave is expected on /dev/i2c-1.
    testsupport::writeFile(path, "slow-axis 0\n");
    tavdevsim::SimBoard board;
    tavdevsim::loadScenario(board, path);
    const int bus = board.open("/dev/i2c-1", O_RDWR, 0);
    ASSERT_GE(bus, 0);
    ASSERT_EQ(board.ioctl(bus, I2C_SLAVE, 0x65), 0);
    unsigned char length[2] = {0xff, 0xff};
    EXPECT_EQ(board.read(bus, length, 2), 2);
    board.close(bus);
    const int uio = board.open("/dev/uio-timing_module", O_RDWR, 0);
    EXPECT_GE(uio, 0);
    board.close(uio);
}
