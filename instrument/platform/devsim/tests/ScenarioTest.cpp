#include "tavdevsim/Scenario.h"
#include "tavdevsim/SepSlave.h"
#include "testsupport/Files.h"
#include "testsupport/TempDir.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <unistd.h>

#include <atomic>
#include <thread>

TEST(Scenario, PlacesItsModelsAndRefusesUnknownLines)
{
    testsupport::TempDir dir;
    const std::string path = (dir.path() / "board.scenario").string();
    testsupport::writeFile(path, "# comment\nsep-slave efi 65 77\ngpio 77 in 1\n");
    tavdevsim::SimBoard board;
    tavdevsim::loadScenario(board, path);
    EXPECT_TRUE(board.gpioExported(77));
    EXPECT_EQ(board.gpioLevel(77), 1);
    const int fd = board.open("/dev/i2c-efi", O_RDWR, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(board.ioctl(fd, I2C_SLAVE, 0x65), 0);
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
        ASSERT_TRUE(testsupport::waitUntil([&] { return running.load(); }));
    }
    EXPECT_EQ(ended.load(), 2);
}

TEST(Scenario, PlacesTheEdmUnitsModels)
{
    testsupport::TempDir dir;
    const std::string path = (dir.path() / "unit.scenario").string();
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
    const int bus = board.open("/dev/i2c-0", O_RDWR, 0);
    ASSERT_GE(bus, 0);
    ASSERT_EQ(board.ioctl(bus, I2C_SLAVE, 0x20), 0);
    unsigned char length[2] = {0xff, 0xff};
    EXPECT_EQ(board.read(bus, length, 2), 2);
    board.close(bus);

    for (const char* line : {"capture-dma\n", "capture-dma sparse\n", "capture-dma raw fast\n"}) {
        testsupport::writeFile(path, line);
        EXPECT_NE(testsupport::thrownText<std::runtime_error>([&] {
                      tavdevsim::SimBoard other;
                      tavdevsim::loadScenario(other, path);
                  }).find(":1: capture-dma"),
                  std::string::npos)
            << line;
    }
}

TEST(Scenario, SlowAxisPlacesTheMicrocontrollerAndTheTimingModule)
{
    testsupport::TempDir dir;
    const std::string path = (dir.path() / "board.scenario").string();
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
