/*
 * Drives a memory-mapped hardware counter and turns its interrupts into time-stamped ticks. open()
 * maps the registers, halts the counter, enables the interrupt through the UIO device and writes
 * the period; go() then starts counting and repeated waitForIRQ() calls collect the ticks. Each
 * wait that consumes an interrupt must enable the next one, which m_irqUnmasked tracks.
 * Operating-system failures come back as return values with a text in the thread's last error,
 * while calls made in the wrong state throw std::logic_error.
 */
#include "slowaxisangle/SlowAxisAngleCounter0.h"

#include "slowaxisangle/SlowAxisAngleError.h"
#include "tavrinolog/TavrinoLogger.h"
#include "tavutil/Assertion.h"
#include "tavutil/DevIo.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <stdexcept>

namespace tgx::slowaxisangle {

using Category = TavrinoLogger::Category;

namespace {

const char* const c_source = "src/lib/slowaxisangle/SlowAxisAngleCounter0";
const char* const c_uioPath = "/dev/uio-timing_module";

} // namespace

Counter0::Counter0(TavrinoLogger& logger) : m_logger(logger) {}

// An exception leaving a destructor would end the program, so whatever close() throws is logged
// instead.
Counter0::~Counter0()
{
    try {
        close();
    } catch (const std::exception& error) {
        m_logger.log(Category::WARN, "~Counter0", "Caught exception: %s", error.what());
    } catch (...) {
        m_logger.log(Category::WARN, "~Counter0", "Caught unknown exception");
    }
}

volatile std::uint32_t& Counter0::reg(Register which) const
{
    return *reinterpret_cast<volatile std::uint32_t*>(m_registers + which);
}

// The line argument only goes into the exception text and need not match the place of the call.
void Counter0::requireRegisters(int line) const
{
    if (m_registers == nullptr) {
        throw std::logic_error(assertion::shortText("m_registers", c_source, line));
    }
}

bool Counter0::open()
{
    const long page = sysconf(_SC_PAGESIZE);
    if (page <= 0) {
        setStringError("error getting sysconf(_SC_PAGESIZE)");
        return false;
    }
    // mmap() needs a page-aligned file offset, so the address is split. With 4 KiB pages
    // 0xff21d000 is already aligned and offset is 0; with 64 KiB pages aligned is 0xff210000 and
    // offset is 0xd000.
    const unsigned long aligned = c_physicalAddress & ~(static_cast<unsigned long>(page) - 1);
    const unsigned long offset = c_physicalAddress - aligned;
    const std::size_t length = std::max<std::size_t>(static_cast<std::size_t>(page), 64);
    m_logger.log(Category::INFO, "open", "phys 0x%08lx aligned 0x%08lx",
                 static_cast<unsigned long>(c_physicalAddress), aligned);
    m_logger.log(Category::INFO, "open", "timer offset 0x%08lx", offset);
    m_logger.log(Category::INFO, "open", "map length 0x%08lx", static_cast<unsigned long>(length));

    const int memFd = devio::open("/dev/mem", O_RDWR | O_SYNC | O_CLOEXEC);
    if (memFd < 0) {
        setStringError("open /dev/mem: %s", std::strerror(errno));
        return false;
    }
    void* mapping =
        devio::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, memFd, static_cast<off_t>(aligned));
    // Closing the descriptor may change errno, so the mmap() error is kept first. The mapping
    // itself outlives the descriptor.
    const int mapError = errno;
    devio::close(memFd);
    if (mapping == MAP_FAILED) {
        setStringError("error mmap()ing the timing module: %s", std::strerror(mapError));
        return false;
    }
    m_mapping = mapping;
    m_mapLength = length;
    m_registers = static_cast<volatile std::uint8_t*>(mapping) + offset;
    m_logger.log(Category::INFO, "open", "map virt 0x%08lx timer base virt 0x%08lx",
                 reinterpret_cast<unsigned long>(m_mapping), reinterpret_cast<unsigned long>(m_registers));

    // Clears only the bits of 0x1010: a control value of 0x1011 becomes 0x0001, which isRunning()
    // reports as stopped.
    reg(Control) = reg(Control) & ~c_stopBits;
    reg(Status) = c_irqFlag;

    m_uioFd = devio::open(c_uioPath, O_RDWR | O_CLOEXEC);
    if (m_uioFd < 0) {
        setStringError("open %s: %s", c_uioPath, std::strerror(errno));
        close();
        return false;
    }
    m_logger.log(Category::INFO, "open", "uio fd %d", m_uioFd);
    if (!unmaskIRQ()) {
        close();
        return false;
    }
    reg(Period) = c_reload;
    return true;
}

// Each resource is checked on its own, so this also cleans up after a half-finished open() and may
// be called twice. The registers must be written before unmap(). m_lastTimestamp survives; clear()
// resets it.
void Counter0::close()
{
    if (m_registers != nullptr) {
        reg(Control) = reg(Control) & ~c_stopBits;
        m_registers = nullptr;
    }
    if (m_uioFd != -1) {
        devio::close(m_uioFd);
        m_uioFd = -1;
    }
    m_irqUnmasked = false;
    unmap();
}

void Counter0::unmap()
{
    if (m_mapping != nullptr) {
        ::munmap(m_mapping, m_mapLength);
        m_mapping = nullptr;
        m_mapLength = 0;
    }
}

bool Counter0::isRunning() const
{
    return m_registers != nullptr && (reg(Control) & c_stopBits) != 0;
}

void Counter0::go()
{
    requireRegisters(140);
    reg(Control) = reg(Control) | c_runBits;
}

void Counter0::stop()
{
    requireRegisters(140);
    reg(Control) = reg(Control) & ~c_stopBits;
}

std::uint64_t Counter0::getPeriod() const
{
    requireRegisters(140);
    // The register holds one less than the count: 249999 gives 2 * 250000 = 500000. Widening
    // before the addition keeps 0xffffffff from wrapping to 0.
    return 2 * (static_cast<std::uint64_t>(reg(Period)) + 1);
}

bool Counter0::unmaskIRQ()
{
    if (m_uioFd == -1) {
        throw std::logic_error(assertion::shortText("m_uioFd != -1", c_source, 223));
    }
    // UIO enables the interrupt on a 32-bit write of 1, so the size matters.
    const std::uint32_t enable = 1;
    if (devio::write(m_uioFd, &enable, sizeof enable) != static_cast<ssize_t>(sizeof enable)) {
        setStringError("write uio to unmask IRQ: %s", std::strerror(errno));
        return false;
    }
    m_irqUnmasked = true;
    return true;
}

// A timeout or failed read leaves timestamp untouched, but a spurious interrupt still writes it
// while returning Nothing.
int Counter0::waitForIRQ(std::uint64_t& timestamp)
{
    if (m_uioFd == -1) {
        throw std::logic_error(assertion::shortText("m_uioFd != -1", c_source, 158));
    }
    if (!m_irqUnmasked) {
        throw std::logic_error(assertion::shortText("m_irqUnmasked", c_source, 159));
    }
    pollfd waiting{m_uioFd, POLLIN, 0};
    const int ready = devio::poll(&waiting, 1, 100);
    // A signal (SIGINT ending the program) interrupts the wait: no tick, and no failure.
    if (ready == 0 || (ready < 0 && errno == EINTR)) {
        return Nothing;
    }
    if (ready < 0) {
        setStringError("waiting for counter0 irq: %s", std::strerror(errno));
        return Failed;
    }
    std::uint32_t count = 0;
    if (devio::read(m_uioFd, &count, sizeof count) != static_cast<ssize_t>(sizeof count)) {
        setStringError("reading irq data: %s", std::strerror(errno));
        return Failed;
    }
    requireRegisters(238);
    const std::uint64_t low = reg(TimestampLow);
    const std::uint64_t high = reg(TimestampHigh);
    timestamp = (high << 32) | low;
    int result = Tick;
    // Without the flag the time stamp decides: 500000 followed by 1000000 is still a Tick, 1000000
    // twice is Nothing. A last value of 0 means there is nothing to compare with.
    if ((reg(Status) & c_irqFlag) != 0) {
        reg(Status) = c_irqFlag;
    } else if (m_lastTimestamp != 0 && m_lastTimestamp == timestamp) {
        m_logger.log(Category::WARN, "waitForIRQ", "spurious irq detected (last ts=%llu, current ts=%llu)",
                     static_cast<unsigned long long>(m_lastTimestamp),
                     static_cast<unsigned long long>(timestamp));
        result = Nothing;
    } else {
        m_logger.log(
            Category::WARN, "waitForIRQ", "missing irq flag detected (last ts=%llu, current ts=%llu)",
            static_cast<unsigned long long>(m_lastTimestamp), static_cast<unsigned long long>(timestamp));
    }
    m_lastTimestamp = timestamp;
    // Cleared first so that a failed unmaskIRQ() leaves it false: this call then returns Failed
    // even if a tick was read, and the next wait throws.
    m_irqUnmasked = false;
    if (!unmaskIRQ()) {
        return Failed;
    }
    return result;
}

std::uint64_t Counter0::getCurrentTimestamp() const
{
    requireRegisters(238);
    const std::uint64_t low = reg(TimestampLow);
    const std::uint64_t high = reg(TimestampHigh);
    return (high << 32) | low;
}

} // namespace tgx::slowaxisangle
