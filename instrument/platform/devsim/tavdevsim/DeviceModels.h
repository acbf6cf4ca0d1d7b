#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

// The device models a simulated board serves, one interface per kind of device. To add a device:
// derive from the interface of its kind, override what the device answers, and place it on the board
// with the matching SimBoard::add... call (I2C slaves at a bus and address, the others at a path, GPIO
// line models at a number, memory windows at a physical range). A model that needs to act on its own
// (raise a line, answer later) starts its thread with SimBoard::startThread, so it ends with the board.
// Models answer negative errno values for failures; the board turns them into -1 and errno.
namespace tavdevsim {

class SimBoard;

// A slave on an I2C bus. Each read or write call is one transaction; an I2C_RDWR transfer calls them in
// its message order.
class I2cSlaveModel
{
public:
    virtual ~I2cSlaveModel() = default;
    virtual void attach(SimBoard&, int /*bus*/, std::uint8_t /*address*/) {}
    // The bytes the master writes; the count taken or a negative errno.
    virtual int write(const std::uint8_t* data, std::size_t length) = 0;
    // Fills the buffer the master reads; the count given or a negative errno.
    virtual int read(std::uint8_t* buffer, std::size_t length) = 0;
};

// A spidev device: one call per transfer record of an SPI_IOC_MESSAGE; mode and word size are kept by
// the board.
class SpiDeviceModel
{
public:
    virtual ~SpiDeviceModel() = default;
    virtual void attach(SimBoard&) {}
    virtual int transfer(const std::uint8_t* transmit, std::uint8_t* receive, std::size_t length,
                         std::uint32_t speedHz) = 0;
};

// Watches a GPIO line the program drives; lines the model drives are set with SimBoard::setGpioLevel.
class GpioLineModel
{
public:
    virtual ~GpioLineModel() = default;
    virtual void attach(SimBoard&, unsigned /*number*/) {}
    virtual void valueWritten(int level) = 0;
};

// A window of physical memory ("/dev/mem" is a sparse memory file): the model gets the board's own
// mapping of its range and watches or fills it.
class MemoryWindowModel
{
public:
    virtual ~MemoryWindowModel() = default;
    virtual void attach(SimBoard&, volatile std::uint8_t* window, std::size_t size) = 0;
};

// A UIO device as a raw pty: the program's reads and writes reach the model's master side, on which
// the model writes interrupt counts (4 bytes) and reads the enable words.
class UioModel
{
public:
    virtual ~UioModel() = default;
    virtual void attach(SimBoard&, int masterFd) = 0;
    // A memory file and offset that mmap of the device maps; -1 when the device has no map.
    virtual int mapFile(off_t& /*offset*/) { return -1; }
};

// Any other character device: reads, writes and ioctls answered by the model.
class CharDeviceModel
{
public:
    virtual ~CharDeviceModel() = default;
    virtual void attach(SimBoard&) {}
    virtual ssize_t read(void* /*buffer*/, std::size_t /*count*/) { return -22; }
    virtual ssize_t write(const void* /*buffer*/, std::size_t /*count*/) { return -22; }
    virtual int ioctl(unsigned long /*request*/, unsigned long /*argument*/) { return -25; }
    // A memory file and offset (adjusted in place) that mmap of the device maps; -1: no map.
    virtual int mapFile(off_t& /*offset*/) { return -1; }
    // Each open and close of the device; a model with state per open (as a driver's) resets it here.
    virtual void opened() {}
    virtual void closed() {}
    // A descriptor whose readiness every descriptor of the device shows to select and poll (each open
    // gets a duplicate); -1: descriptors that never turn readable.
    virtual int readinessFd() { return -1; }
};

} // namespace tavdevsim
