/*
 * Runs the program's GPIO, I2C, SPI, memory map and device file classes against the simulated
 * board and checks their edge cases. The fixture's scope sends their device calls to the board,
 * and the small models at the top play the devices behind it. The cases form one table and share
 * one board, so what a case sets stays for those after it; for that reason they use separate
 * lines, addresses and paths. Many cases first provoke a failure through the board and then check
 * both the error and what reached the device.
 */
#include "gpio/Gpio.h"
#include "i2c/SpiCom.h"
#include "i2c/SystemI2C.h"
#include "mmap/SystemMemMap.h"
#include "tavdevsim/SimBoard.h"
#include "tavrinolog/TavrinoLogger.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/i2c.h>
#include <sys/mman.h>
#include <unistd.h>

#include <functional>
#include <thread>

using tavdevsim::SimBoard;
using testsupport::thrownText;
using tgx::Gpio;
using tgx::SystemI2C;
using tgx::SystemMemMap;

namespace {

// Answers reads with a counter and keeps what is written.
class EchoSlave : public tavdevsim::I2cSlaveModel
{
public:
    int write(const std::uint8_t* data, std::size_t length) override
    {
        // Appended over all calls, so separate and combined writes can be checked as one string.
        written.insert(written.end(), data, data + length);
        return static_cast<int>(length);
    }
    int read(std::uint8_t* buffer, std::size_t length) override
    {
        for (std::size_t i = 0; i < length; ++i) {
            // The counter runs on from read to read: 3 bytes and then 2 give 1 2 3 and 4 5, which
            // shows a lost or repeated read.
            buffer[i] = next++;
        }
        return static_cast<int>(length);
    }
    std::vector<std::uint8_t> written;
    std::uint8_t next = 1;
};

class LoopSpi : public tavdevsim::SpiDeviceModel
{
public:
    int transfer(const std::uint8_t* tx, std::uint8_t* rx, std::size_t length, std::uint32_t speed) override
    {
        for (std::size_t i = 0; i < length; ++i) {
            // Inverted, so the answer can be told from an echo of the sent bytes: 0x0f comes back
            // as 0xf0.
            rx[i] = static_cast<std::uint8_t>(tx[i] ^ 0xff);
        }
        lastSpeed = speed;
        return static_cast<int>(length);
    }
    std::uint32_t lastSpeed = 0;
};

class CountingUio : public tavdevsim::UioModel
{
public:
    // Keeps the pty's master side, through which the test writes as the device would.
    void attach(SimBoard&, int masterFd) override { master = masterFd; }
    int master = -1;
};

class IoctlDevice : public tavdevsim::CharDeviceModel
{
public:
    int ioctl(unsigned long request, unsigned long argument) override
    {
        if (request != 0x1234) {
            // 25 is ENOTTY on Linux; models return errors as negative errno values and the board
            // turns them into -1 and errno.
            return -25;
        }
        *reinterpret_cast<int*>(argument) = 42;
        return 0;
    }
};

struct Board : testing::Test
{
    std::string logged(const std::function<void()>& call)
    {
        testing::internal::CaptureStdout();
        call();
        // The logger holds its messages until they are processed; without this call the captured
        // text would lack them.
        logger.processPendingMessages();
        return testing::internal::GetCapturedStdout();
    }
    // Declared before the scope that refers to it: members are destroyed in reverse order, so the
    // scope ends while the board still exists.
    SimBoard board;
    tgx::devio::BackendScope scope{board};
    tgx::TavrinoLogger logger{"devtest"};
};

// Four words make 16 bytes, the size that the getStruct case below compares with.
struct Block
{
    std::uint32_t words[4];
};

} // namespace

TEST_F(Board, DeviceEdgeCases)
{
    struct Case
    {
        const char* name;
        std::function<void()> check;
    };
    // Asked from the system, so the offsets in the mapping case do not depend on one page size.
    const long page = SystemMemMap::getPageSz();
    const Case cases[] = {
        {"an exported line exports again (EBUSY)",
         [&] {
             board.exportGpio(20, "in");
             Gpio gpio(20, Gpio::Input, Gpio::None, logger);
             EXPECT_TRUE(board.gpioExported(20));
         }},
        {"a direction that is right is not rewritten",
         [&] {
             board.exportGpio(21, "out");
             Gpio gpio(21, Gpio::Output, Gpio::None, logger);
             EXPECT_EQ(board.gpioWrites(21, "direction"), 0);
             // The line is still an output here, so this constructor has to write the direction,
             // and the count goes from 0 to 1.
             Gpio input(21, Gpio::Input, Gpio::None, logger);
             EXPECT_EQ(board.gpioWrites(21, "direction"), 1);
             EXPECT_EQ(board.gpioDirection(21), "in");
         }},
        {"setValue(2) writes nothing, setValue(1) sets the line",
         [&] {
             Gpio gpio(22, Gpio::Output, Gpio::None, logger);
             EXPECT_NE(logged([&] { EXPECT_FALSE(gpio.setValue(2)); }).find("strange gpio value 2"),
                       std::string::npos);
             EXPECT_EQ(board.gpioWrites(22, "value"), 0);
             EXPECT_TRUE(gpio.setValue(1));
             EXPECT_EQ(board.gpioLevel(22), 1);
         }},
        {"waitIrq on an output is refused at once",
         [&] {
             // The edge is set, so the direction alone is the reason for the refusal. The long
             // timeout would make a wait that is not refused easy to notice.
             Gpio gpio(23, Gpio::Output, Gpio::Rising, logger);
             EXPECT_NE(
                 logged([&] { EXPECT_FALSE(gpio.waitIrq(10000, false)); }).find("wrong configuration !"),
                 std::string::npos);
         }},
        {"waitIrq(200, true) after an edge whose level reads 0 keeps waiting",
         [&] {
             Gpio gpio(24, Gpio::Input, Gpio::Rising, logger);
             EXPECT_EQ(board.gpioEdge(24), "rising");
             // Up and down again leaves an edge behind while the level reads 0. The wait wakes for
             // that edge, logs the mismatch and goes on until its 200 ms are over.
             board.setGpioLevel(24, 1);
             board.setGpioLevel(24, 0);
             const std::string text = logged([&] { EXPECT_FALSE(gpio.waitIrq(200, true)); });
             EXPECT_NE(text.find("checkValueIsLevelFollowingEdge failed"), std::string::npos);
             // This time the level stays at 1 after the edge, so the wait succeeds.
             board.setGpioLevel(24, 1);
             EXPECT_TRUE(gpio.waitIrq(5000, true));
         }},
        {"an edge file that cannot be written fails the constructor",
         [&] {
             // Set before the constructor runs, because that is where the edge is written.
             board.failGpioEdgeWrites(25, true);
             EXPECT_EQ(
                 thrownText<std::runtime_error>([&] { Gpio gpio(25, Gpio::Input, Gpio::Falling, logger); }),
                 "Could not set edge of gpio ?!");
         }},
        {"a failing value read is told apart from 1",
         [&] {
             Gpio gpio(26, Gpio::Input, Gpio::None, logger);
             board.failGpioReads(26, true);
             // getValue() gives 1 on a failed read, just as for a high line; only readValue()
             // tells the two apart with -1.
             EXPECT_EQ(gpio.getValue(), 1);
             EXPECT_EQ(gpio.readValue(), -1);
             board.failGpioReads(26, false);
             EXPECT_EQ(gpio.readValue(), 0);
         }},
        {"bus 2 has no device path",
         [&] {
             // The cast forms a bus value that has no device file behind it.
             const std::string text = thrownText<std::runtime_error>(
                 [&] { SystemI2C i2c(static_cast<SystemI2C::Bus>(2), 0x20, logger); });
             // rfind with position 0 matches only at the start, so this checks the prefix and
             // leaves the error text open.
             EXPECT_EQ(text.rfind("Error: Could not open file : error", 0), 0u) << text;
         }},
        {"a failed I2C_SLAVE leaves no descriptor",
         [&] {
             board.setI2cAddressBusy(0, 0x30, true);
             // The message gives the address in decimal: 0x30 is 48.
             EXPECT_EQ(thrownText<std::runtime_error>([&] {
                           SystemI2C i2c(SystemI2C::Bus0, 0x30, logger);
                       }).rfind("Error: Could not set address to 48: error", 0),
                       0u);
         }},
        {"a failed I2C_SLAVE on reopening leaves read and write failing without traffic",
         [&] {
             SystemI2C i2c(SystemI2C::Bus0, 0x31, logger);
             // Made busy only after the first open has succeeded, so it is the reopening that
             // fails.
             board.setI2cAddressBusy(0, 0x31, true);
             EXPECT_FALSE(thrownText<std::runtime_error>([&] { i2c.open(false); }).empty());
             board.clearTransactions();
             unsigned char byte = 1;
             EXPECT_LT(i2c.write(&byte, 1), 0);
             EXPECT_LT(i2c.read(&byte, 1), 0);
             EXPECT_TRUE(board.transactions().empty());
             // The address is still busy, yet open(true) gets it. The read that follows fails on
             // the bus and still counts as one transaction.
             i2c.open(true);
             EXPECT_EQ(i2c.read(&byte, 1), -1); // no slave there: the bus says so
             EXPECT_EQ(board.transactions().size(), 1u);
         }},
        {"a UIO device is a raw pty whose master the model holds",
         [&] {
             auto uio = std::make_shared<CountingUio>();
             board.addUio("/dev/uio-laser_safety", uio);
             const int fd = tgx::devio::open("/dev/uio-laser_safety", O_RDWR);
             // A failed ASSERT leaves just this lambda; the cases after it still run.
             ASSERT_GE(fd, 0);
             const std::uint32_t count = 0x0a0d0a0d; // raw: new lines and returns pass as they are
             ASSERT_EQ(::write(uio->master, &count, 4), 4);
             std::uint32_t got = 0;
             EXPECT_EQ(tgx::devio::read(fd, &got, 4), 4);
             EXPECT_EQ(got, count);
             tgx::devio::close(fd);
         }},
        {"a character device answers its ioctls",
         [&] {
             board.addCharDevice("/dev/rangedma", std::make_shared<IoctlDevice>());
             const int fd = tgx::devio::open("/dev/rangedma", O_RDWR);
             ASSERT_GE(fd, 0);
             int value = 0;
             EXPECT_EQ(tgx::devio::ioctl(fd, 0x1234, &value), 0);
             EXPECT_EQ(value, 42);
             // The model's -25 arrives as -1 with errno set to ENOTTY.
             EXPECT_EQ(tgx::devio::ioctl(fd, 0x99, &value), -1);
             EXPECT_EQ(errno, ENOTTY);
             tgx::devio::close(fd);
             EXPECT_EQ(tgx::devio::open("/dev/absent", O_RDWR), -1);
         }},
        {"reads, writes and a combined transfer reach the slave",
         [&] {
             auto slave = std::make_shared<EchoSlave>();
             board.addI2cSlave(1, 0x41, slave);
             SystemI2C i2c(SystemI2C::Bus1, 0x41, logger);
             board.clearTransactions();
             i2c.writeBytes("ab");
             EXPECT_EQ(i2c.readBytes(3), std::string("\x01\x02\x03"));
             std::string in(2, '\0');
             i2c.writeAndRead("c", in);
             EXPECT_EQ(in, std::string("\x04\x05"));
             EXPECT_EQ(std::string(slave->written.begin(), slave->written.end()), "abc");
             // One write, one read, and two for the combined transfer, whose write and read parts
             // count separately. The empty write below adds none.
             EXPECT_EQ(board.transactions().size(), 4u);
             unsigned char empty = 0;
             EXPECT_EQ(i2c.write(&empty, 0), 0);
             EXPECT_EQ(board.transactions().size(), 4u);
         }},
        {"writeAndRead of 65536 bytes makes no transaction",
         [&] {
             board.addI2cSlave(0, 0x42, std::make_shared<EchoSlave>());
             SystemI2C i2c(SystemI2C::Bus0, 0x42, logger);
             board.clearTransactions();
             std::string in(1, '\0');
             // The length in an i2c_msg has 16 bits, so 65536 is the first size that does not fit.
             EXPECT_EQ(thrownText<std::range_error>([&] { i2c.writeAndRead(std::string(65536, 'x'), in); }),
                       "writeBytes too big");
             std::string big(65536, '\0');
             EXPECT_EQ(thrownText<std::range_error>([&] { i2c.writeAndRead("x", big); }),
                       "readBytes too big");
             EXPECT_TRUE(board.transactions().empty());
         }},
        {"an absent slave fails the combined transfer",
         [&] {
             SystemI2C i2c(SystemI2C::Bus0, 0x43, logger);
             std::string in(1, '\0');
             // The text names the bus and the address in decimal: 0:67 is bus 0, address 0x43.
             EXPECT_NE(thrownText<std::runtime_error>([&] {
                           i2c.writeAndRead("x", in);
                       }).find("I2C_RDWR failed for 0:67"),
                       std::string::npos);
         }},
        {"mapSegment rounds down to the page and covers the last byte",
         [&] {
             // The segment starts 0x40 into a page, while a mapping has to start on a page
             // boundary. An address 0x20 into the segment therefore lies at 0x40 + 0x20 = 0x60 in
             // its page.
             const auto start = static_cast<std::uint32_t>(0x40000000u + 0x40);
             SystemMemMap memory(logger, "/dev/mem");
             ASSERT_TRUE(memory.mapSegment({start, static_cast<std::uint32_t>(page)}));
             auto* inside = static_cast<std::uint8_t*>(memory.getVirtualAddr({start + 0x20, 4}));
             ASSERT_NE(inside, nullptr);
             EXPECT_EQ(reinterpret_cast<std::uintptr_t>(inside) % page, 0x60u);
             // The segment's last word. As the start was rounded down by 0x40, it lies past the
             // first page, and a mapping of just one page would not reach it.
             ASSERT_TRUE(
                 memory.writeAddress(reinterpret_cast<void*>(std::uintptr_t(start) + page - 4), 0xA5A5u));
             std::uint32_t value = 0;
             EXPECT_TRUE(
                 memory.readAddress(reinterpret_cast<void*>(std::uintptr_t(start) + page - 4), value));
             EXPECT_EQ(value, 0xA5A5u);
             // The board's file holds what was stored.
             std::uint32_t stored = 0;
             // Read through the descriptor rather than the mapping, which shows that the store
             // went to the shared file.
             ASSERT_EQ(pread(board.memoryFd(), &stored, 4, static_cast<off_t>(start) + page - 4), 4);
             EXPECT_EQ(stored, 0xA5A5u);
             // A range of a full page from 0x20 into the segment ends 0x20 bytes behind it, so no
             // address is given.
             EXPECT_EQ(memory.getVirtualAddr({start + 0x20, static_cast<std::uint32_t>(page)}), nullptr);
         }},
        {"getStruct needs the segment's own start",
         [&] {
             SystemMemMap memory(logger, std::vector<SystemMemMap::MemorySegment>{{0x50000000u, 0x1000}});
             EXPECT_NE(memory.getStruct<Block>({0x50000000u, 16}), nullptr);
             // 0x50000010 lies inside the mapped segment but is not its start, and that is enough
             // to be refused.
             EXPECT_NE(thrownText<std::runtime_error>([&] {
                           memory.getStruct<Block>({0x50000010u, 16});
                       }).find("Could not find segment"),
                       std::string::npos);
             // The start is right here, but 8 bytes cannot hold the 16 of a Block.
             EXPECT_NE(thrownText<std::invalid_argument>([&] {
                           memory.getStruct<Block>({0x50000000u, 8});
                       }).find("Segment size too small: 8<16"),
                       std::string::npos);
         }},
        {"an SPI transfer reaches the model in its mode",
         [&] {
             auto spi = std::make_shared<LoopSpi>();
             board.addSpiDevice("/dev/spidev32766.0", spi);
             tgx::SpiCom com("/dev/spidev32766.0", 512000, 3, logger);
             const char out[2] = {0x0f, 0x00};
             char in[2] = {};
             EXPECT_TRUE(com.transfer(out, in, 2, 0));
             // The cast is needed where char is signed: 0xf0 would otherwise compare as -16.
             EXPECT_EQ(static_cast<unsigned char>(in[0]), 0xf0);
             // The speed given to the constructor has to reach the model with the transfer.
             EXPECT_EQ(spi->lastSpeed, 512000u);
             // No device was added under this path, so the constructor throws.
             EXPECT_EQ(
                 thrownText<std::runtime_error>([&] { tgx::SpiCom none("/dev/spidev0.0", 1, 0, logger); }),
                 "SPI device intialization failed");
         }},
    };
    for (const auto& c : cases) {
        // Adds the case's name to a failure message, since all cases run in one test.
        SCOPED_TRACE(c.name);
        c.check();
    }
}
