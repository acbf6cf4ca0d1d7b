/*
 * Talks to a device's configuration port through a Linux I2C device node. plainWrite sends a fixed
 * command by itself, readTransfer sends a four-byte command and fetches its answer, and the
 * numbered commands and the test sequence are built from these two. Both need the descriptor and
 * address stored by open. A failed transfer sets m_failed instead of stopping, so a sequence runs
 * to its end and the caller asks for the result afterwards. A dry run holds back plain writes,
 * while reads still reach the device.
 */
#include "cfgport/ConfigPort.h"

#include "tavutil/DevIo.h"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace tgx::cfgport {

namespace {

const std::vector<std::uint8_t> c_iscErase = {0x0E, 0x01, 0x00, 0x00};
const std::vector<std::uint8_t> c_lscRefresh = {0x79, 0x00, 0x00};
const std::vector<std::uint8_t> c_iscEnableSram = {0xC6, 0x00, 0x00};
const std::vector<std::uint8_t> c_iscEnable = {0xC6, 0x08, 0x00};
constexpr std::array<std::uint8_t, 4> c_readFeatureRow = {0xE7, 0x00, 0x00, 0x00};
constexpr std::array<std::uint8_t, 4> c_readFeatureBits = {0xFB, 0x00, 0x00, 0x00};
constexpr std::array<std::uint8_t, 4> c_readDeviceId = {0xE0, 0x00, 0x00, 0x00};
constexpr std::array<std::uint8_t, 4> c_readStatus = {0x3C, 0x00, 0x00, 0x00};
constexpr std::array<std::uint8_t, 4> c_readUserCode = {0xC0, 0x00, 0x00, 0x00};

} // namespace

ConfigPort::ConfigPort(bool debug, bool dryRun) : m_debug(debug), m_dryRun(dryRun) {}

ConfigPort::~ConfigPort()
{
    // Does nothing after an explicit close, which leaves m_fd at -1.
    close();
}

// Goes to stderr, which keeps stdout for the results. The arguments must fit the format as for
// printf.
void ConfigPort::debug(const char* format, ...)
{
    if (!m_debug) {
        return;
    }
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
}

bool ConfigPort::open(unsigned bus, unsigned address)
{
    const std::string path = "/dev/i2c-" + std::to_string(bus);
    m_fd = devio::open(path.c_str(), O_RDWR);
    m_address = address;
    // I2C_SLAVE ties the descriptor to the address that the bare write in plainWrite goes to;
    // readTransfer names the address in its messages instead.
    if (m_fd >= 0 && devio::ioctl(m_fd, I2C_SLAVE, static_cast<unsigned long>(address)) >= 0) {
        debug("%s: %s addr %u (0x%x)\n", "i2c_open", path.c_str(), address, address);
        return true;
    }
    // Saved first, because close and the output calls may change errno.
    const int error = errno;
    // Gives the descriptor back when just the ioctl failed, and does nothing when the open itself
    // did.
    close();
    std::fputs("ERROR: ", stderr);
    if (error != 0) {
        std::fprintf(stderr, "%s: ", std::strerror(error));
    }
    std::fprintf(stderr, "open i2c failed %s, slave 0x%x\n", path.c_str(), address);
    return false;
}

void ConfigPort::close()
{
    if (m_fd >= 0) {
        devio::close(m_fd);
        m_fd = -1;
    }
}

void ConfigPort::plainWrite(const std::vector<std::uint8_t>& bytes)
{
    debug("%s: ", "i2c_write");
    for (const std::uint8_t byte : bytes) {
        debug(" %02x", byte);
    }
    debug("\n");
    // Comes after the trace, so a dry run with debug on still shows the bytes it holds back.
    if (m_dryRun) {
        return;
    }
    // A short write counts as a failure too, since only part of the command went out.
    if (devio::write(m_fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        std::perror("i2c_write");
        m_failed = true;
    }
}

// count must fit in Row, because the kernel writes straight into its storage; the calls here ask
// for 2, 4 or 8 bytes. Bytes past count stay 0.
ConfigPort::Row ConfigPort::readTransfer(const std::array<std::uint8_t, 4>& command, std::size_t count)
{
    Row row{};
    std::array<std::uint8_t, 4> sent = command;
    i2c_msg messages[2] = {};
    // Both messages travel in one I2C_RDWR call, which joins them with a repeated start instead of
    // a stop, so command and answer stay one transaction.
    i2c_rdwr_ioctl_data transfer{messages, 2};
    messages[0] = {static_cast<__u16>(m_address), 0, static_cast<__u16>(sent.size()), sent.data()};
    messages[1] = {static_cast<__u16>(m_address), I2C_M_RD, static_cast<__u16>(count), row.data()};
    debug("%s\n", "i2c_send_recv_msg");
    const int result = devio::ioctl(m_fd, I2C_RDWR, &transfer);
    if (result < 0) {
        const int error = errno;
        std::fprintf(stderr, "I2C_RDWR ioctl failed: %d\n", result);
        // The fprintf above may have changed errno, which perror reads.
        errno = error;
        std::perror("ioctl");
        m_failed = true;
        // The caller prints the row without checking, so it gets zeros and not a half-filled
        // answer; m_failed tells these from real zeros.
        row.fill(0);
        return row;
    }
    debug("sent: ");
    for (const std::uint8_t byte : sent) {
        debug(" %02x", byte);
    }
    debug("\nreceived: ");
    for (std::size_t i = 0; i < count; ++i) {
        debug(" %02x", row[i]);
    }
    debug("\n");
    return row;
}

void ConfigPort::wait(unsigned milliseconds)
{
    debug("%s: %u\n", "msleep", milliseconds);
    // 1500 ms becomes 1 s and 500000000 ns, keeping tv_nsec below one second.
    timespec request{static_cast<time_t>(milliseconds / 1000),
                     static_cast<long>(milliseconds % 1000) * 1000000L};
    timespec remaining{};
    if (nanosleep(&request, &remaining) != 0) {
        if (errno == EINTR) {
            std::fputs("nanosleep interrupted\n", stderr);
            debug("Remaining secs: %ld, nsecs %ld\n", static_cast<long>(remaining.tv_sec), remaining.tv_nsec);
        } else {
            std::perror("nanosleep");
        }
    }
}

void ConfigPort::printStatus()
{
    const Row row = readTransfer(c_readStatus, 4);
    // The first byte is the most significant: 00 00 12 00 gives 00001200, printed with busy and
    // Configuration Interface enabled. The cast keeps a first byte of 0x80 or more from being
    // shifted into the sign bit of an int.
    const std::uint32_t status =
        (static_cast<std::uint32_t>(row[0]) << 24) | (row[1] << 16) | (row[2] << 8) | row[3];
    std::printf("status: %08x", status);
    if (status & 0x2000) {
        std::printf(", operation failed");
    }
    if (status & 0x1000) {
        std::printf(", busy");
    }
    if (status & 0x200) {
        std::printf(", Configuration Interface enabled");
    }
    std::printf("\n");
}

// Has to agree with the cases of runCommand and with the name table in the usage text.
bool ConfigPort::isCommand(unsigned long number)
{
    return number <= 8 && number != 4;
}

void ConfigPort::runCommand(unsigned long number)
{
    switch (number) {
    case 0: {
        const Row id = readTransfer(c_readDeviceId, 4);
        std::printf("device_id: %02x %02x %02x %02x\n", id[0], id[1], id[2], id[3]);
        break;
    }
    case 1:
        printStatus();
        break;
    case 2:
        plainWrite(c_iscEnable);
        break;
    case 3:
        plainWrite(c_iscEnableSram);
        break;
    case 5:
        plainWrite(c_lscRefresh);
        break;
    case 6:
        plainWrite(c_iscErase);
        break;
    case 7: {
        const Row code = readTransfer(c_readUserCode, 4);
        std::printf("usercode: %02x %02x %02x %02x\n", code[0], code[1], code[2], code[3]);
        break;
    }
    case 8: {
        // The enable command precedes the two feature reads and a refresh follows them. The
        // refresh goes out even if a read failed, as failures do not stop the sequence.
        plainWrite(c_iscEnable);
        const Row row = readTransfer(c_readFeatureRow, 8);
        std::printf("feature row: %02x %02x %02x %02x %02x %02x %02x %02x\n", row[0], row[1], row[2], row[3],
                    row[4], row[5], row[6], row[7]);
        const Row bits = readTransfer(c_readFeatureBits, 2);
        std::printf("feature bits: %02x %02x\n", bits[0], bits[1]);
        plainWrite(c_lscRefresh);
        break;
    }
    default:
        break;
    }
}

// Takes a little over 4 s, as the waits add up to 1000 + 1 + 3000 + 1 ms, in a dry run as well.
// The status is printed near the start and at the end, so the effect of the writes can be
// compared.
void ConfigPort::testSequence()
{
    runCommand(0);
    printStatus();
    plainWrite(c_lscRefresh);
    wait(1000);
    plainWrite(c_iscEnableSram);
    wait(1);
    plainWrite(c_iscErase);
    wait(3000);
    plainWrite(c_iscEnable);
    wait(1);
    printStatus();
}

} // namespace tgx::cfgport
