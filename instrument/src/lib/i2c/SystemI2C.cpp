/*
 * Talks to one I2C device address on one bus through the kernel's i2c-dev interface. Opening binds
 * the address to the descriptor; read, write, readBytes and writeBytes then move plain bytes,
 * while writeAndRead issues a write and a read as one combined transfer. Where both locks are
 * needed, m_lock is taken before the shared s_guardI2C, and new code has to keep that order to
 * avoid a deadlock. read and write hand the raw result back to the caller, whereas writeBytes and
 * writeAndRead throw on failure.
 */
#include "i2c/SystemI2C.h"

#include "tavrinolog/TavrinoLogger.h"
#include "tavutil/Assertion.h"
#include "tavutil/DevIo.h"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace tgx {

using Category = TavrinoLogger::Category;

// Shared by all instances, so transfers made through this class run one at a time in the process,
// even on different buses.
std::recursive_mutex SystemI2C::s_guardI2C;

namespace {

const std::map<SystemI2C::Bus, std::string>& busTable()
{
    static const std::map<SystemI2C::Bus, std::string> table = {{SystemI2C::Bus0, "/dev/i2c-0"},
                                                                {SystemI2C::Bus1, "/dev/i2c-1"}};
    return table;
}

std::string suffix(int line)
{
    return " @[src/lib/i2c/SystemI2C:" + std::to_string(line) + "]";
}

} // namespace

std::string SystemI2C::pathOf(Bus bus)
{
    // A bus that is not in the table gives an empty string, not an exception.
    const auto it = busTable().find(bus);
    return it == busTable().end() ? std::string() : it->second;
}

SystemI2C::SystemI2C(Bus const& bus, unsigned char address, TavrinoLogger& logger)
    : m_bus(bus), m_deviceAddress(address), m_logger(logger)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    open(false);
}

SystemI2C::~SystemI2C()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    close();
}

std::string SystemI2C::where() const
{
    // The address is printed in decimal: 0x50 appears as 80, unlike the hexadecimal form in the
    // log messages.
    return std::to_string(static_cast<int>(m_bus)) + ":" + std::to_string(m_deviceAddress);
}

// Takes no lock itself; the constructor holds m_lock around the call. A descriptor that is already
// open is closed first. With force, the address is bound even if a kernel driver has claimed it.
void SystemI2C::open(bool force)
{
    close();
    const std::string path = pathOf(m_bus);
    m_fd = devio::open(path.c_str(), O_RDWR);
    if (m_fd < 0) {
        throw std::runtime_error("Error: Could not open file " + path + ": error" + std::strerror(errno));
    }
    if (devio::ioctl(m_fd, force ? I2C_SLAVE_FORCE : I2C_SLAVE, static_cast<unsigned long>(m_deviceAddress)) <
        0) {
        // errno is saved first because the close could overwrite it before the message is built.
        const int error = errno;
        devio::close(m_fd);
        m_fd = -1;
        throw std::runtime_error("Error: Could not set address to " + std::to_string(m_deviceAddress) +
                                 ": error" + std::strerror(error));
    }
}

void SystemI2C::close()
{
    if (m_fd > 0) {
        devio::close(m_fd);
    }
    // The -1 makes a repeated close do nothing and lets read and write return early.
    m_fd = -1;
}

int SystemI2C::write(unsigned char* data, unsigned int length)
{
    // A closed device returns its negative descriptor, so the caller sees the same sign as for a
    // failed write. A zero length returns 0 without touching the bus.
    if (m_fd < 0) {
        return m_fd;
    }
    if (length == 0) {
        return 0;
    }
    std::lock_guard<std::recursive_mutex> guard(s_guardI2C);
    return static_cast<int>(devio::write(m_fd, data, length));
}

int SystemI2C::read(unsigned char* buffer, unsigned int length)
{
    if (m_fd < 0) {
        return m_fd;
    }
    std::lock_guard<std::recursive_mutex> guard(s_guardI2C);
    return static_cast<int>(devio::read(m_fd, buffer, length));
}

std::string SystemI2C::readBytes(unsigned int size)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // An address that cannot be set gives an empty string and a log entry, while a failing read
    // further down throws.
    if (devio::ioctl(m_fd, I2C_SLAVE, static_cast<unsigned long>(m_deviceAddress)) < 0) {
        m_logger.log(Category::ERROR, "readBytes", "readBytes: I2C_SLAVE failed for address %d:0x%02x",
                     static_cast<int>(m_bus), m_deviceAddress);
        return std::string();
    }
    std::string bytes(size, '\0');
    ssize_t len;
    {
        std::lock_guard<std::recursive_mutex> guard(s_guardI2C);
        len = devio::read(m_fd, bytes.data(), size);
    }
    if (len < 0) {
        throw std::runtime_error(assertion::text("not ((len < 0))", "Failed to read from device " + where(),
                                                 "src/lib/i2c/SystemI2C", 110));
    }
    if (static_cast<std::size_t>(len) < size) {
        m_logger.log(Category::WARN, "readBytes", "only %d of %zu bytes received ?!", static_cast<int>(len),
                     static_cast<std::size_t>(size));
        // A short read is passed on with its real length: 2 bytes received of 4 requested give a
        // string of size 2, so callers need to check the size.
        bytes.resize(static_cast<std::size_t>(len));
    }
    return bytes;
}

void SystemI2C::writeBytes(std::string const& data)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (devio::ioctl(m_fd, I2C_SLAVE, static_cast<unsigned long>(m_deviceAddress)) < 0) {
        throw std::invalid_argument(assertion::text("not ((ioctl(m_fd, 0x0703, m_deviceAddress) < 0))",
                                                    "I2C_SLAVE failed for address: " + where(),
                                                    "src/lib/i2c/SystemI2C", 176));
    }
    ssize_t written;
    int error;
    {
        std::lock_guard<std::recursive_mutex> guard(s_guardI2C);
        written = devio::write(m_fd, data.data(), data.size());
        // Copied at once, since later calls, such as those that build the message, could change
        // errno.
        error = errno;
    }
    if (written < 0) {
        throw std::runtime_error("Failed to write to device " + where() + ", errno " + std::to_string(error) +
                                 ": " + std::strerror(error) + suffix(191));
    }
    // Unlike a short read, a short write is an error, because the device received just part of the
    // data.
    if (static_cast<std::size_t>(written) < data.size()) {
        char text[100];
        std::snprintf(text, sizeof text, "i2c write to %d:0x%02x short: wrote only %d bytes of %d total",
                      static_cast<int>(m_bus), m_deviceAddress, static_cast<int>(written),
                      static_cast<int>(data.size()));
        throw std::runtime_error(text + suffix(208));
    }
}

void SystemI2C::writeAndRead(std::string const& out, std::string& in)
{
    // The message length is a 16-bit field in which 65536 would wrap to 0, so 65535 bytes is the
    // largest size accepted in either direction.
    if (out.size() >= 65536) {
        throw std::range_error("writeBytes too big");
    }
    if (in.size() >= 65536) {
        throw std::range_error("readBytes too big");
    }
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // Both messages go out in one I2C_RDWR call, joined by a repeated start, so the bus is not
    // released between the write and the read. They carry the address themselves, which is why
    // I2C_SLAVE is not set here.
    i2c_msg messages[2] = {};
    messages[0].addr = m_deviceAddress;
    messages[0].flags = 0;
    messages[0].len = static_cast<__u16>(out.size());
    // The cast is needed because buf is not const; without I2C_M_RD the kernel just reads from it.
    messages[0].buf = reinterpret_cast<__u8*>(const_cast<char*>(out.data()));
    messages[1].addr = m_deviceAddress;
    messages[1].flags = I2C_M_RD;
    // The caller sizes the string beforehand: its size is the number of bytes requested, and they
    // are stored straight into it.
    messages[1].len = static_cast<__u16>(in.size());
    messages[1].buf = reinterpret_cast<__u8*>(in.data());
    i2c_rdwr_ioctl_data transfer{messages, 2};
    std::lock_guard<std::recursive_mutex> guard(s_guardI2C);
    if (devio::ioctl(m_fd, I2C_RDWR, &transfer) < 0) {
        throw std::runtime_error(assertion::text("not ((ioctl(m_fd, 0x0707, &transfer) < 0))",
                                                 "I2C_RDWR failed for " + where(), "src/lib/i2c/SystemI2C",
                                                 160));
    }
}

} // namespace tgx
