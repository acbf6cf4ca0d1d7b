/*
 * Talks to a SEP slave over i2c-dev: it opens the bus, then either sends one command and reads
 * replies, or collects messages already waiting. A message is read in three steps, which must keep
 * their order: a two-byte length, the message itself, then the release byte. All reads go through
 * readBytes and all writes through writeBytes, so the debug dump and the dry run are handled in
 * one place each. Replies go to the output stream, errors and debug text to the error stream;
 * neither stream is closed here.
 */
#include "i2cprod/SepProbe.h"

#include "i2cprod/SepFrame.h"
#include "tavutil/DevIo.h"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

namespace tgx::i2cprod {

namespace {

constexpr std::uint8_t c_release = 0x04;
constexpr std::uint8_t c_ack = 0x06;
// Bounds the reads that deliver nothing within one readBytes call, so a silent slave cannot hold
// the loop forever.
constexpr int c_emptyReadLimit = 10;

} // namespace

SepProbe::SepProbe(Settings settings, std::FILE* out, std::FILE* err)
    : m_settings(std::move(settings)), m_out(out), m_err(err), m_wait([] { ::sleep(1); })
{
}

SepProbe::~SepProbe()
{
    // run() closes the descriptor itself and sets it to -1; this covers a run left by an
    // exception.
    if (m_fd >= 0) {
        devio::close(m_fd);
    }
}

void SepProbe::reportError(std::FILE* err, int error, const char* format, ...)
{
    std::fputs("ERROR: ", err);
    if (error != 0) {
        std::fprintf(err, "%s: ", std::strerror(error));
    }
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(err, format, arguments);
    va_end(arguments);
}

void SepProbe::debug(const char* format, ...)
{
    if (!m_settings.debug) {
        return;
    }
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(m_err, format, arguments);
    va_end(arguments);
}

// Bus 0 with address 0x65 tries "/dev/i2c-efi" first and then "/dev/i2c-0"; other settings have
// just the numbered path. A path counts as opened once the slave address is set as well. If all
// fail, the last path and its error are reported.
bool SepProbe::open()
{
    std::vector<std::string> paths;
    if (m_settings.bus == 0 && m_settings.address == 0x65) {
        paths.emplace_back("/dev/i2c-efi");
    }
    paths.push_back("/dev/i2c-" + std::to_string(m_settings.bus));
    int error = 0;
    for (const std::string& path : paths) {
        const int fd = devio::open(path.c_str(), O_RDWR);
        if (fd >= 0 && devio::ioctl(fd, I2C_SLAVE, static_cast<unsigned long>(m_settings.address)) >= 0) {
            debug("%s: %s addr %u (0x%x)\n", "i2c_open", path.c_str(), m_settings.address,
                  m_settings.address);
            m_fd = fd;
            return true;
        }
        // Saved before the close below, which may change errno.
        error = errno;
        if (fd >= 0) {
            devio::close(fd);
        }
    }
    reportError(m_err, error, "open i2c failed %s, slave 0x%x\n", paths.back().c_str(), m_settings.address);
    return false;
}

// Gathers partial reads until count bytes are there or ten reads came back empty, so the result
// may be less than count. A failed read gives -1 even if earlier bytes had arrived.
int SepProbe::readBytes(std::uint8_t* buffer, std::size_t count)
{
    std::size_t got = 0;
    int empty = 0;
    while (got < count && empty < c_emptyReadLimit) {
        const ssize_t result = devio::read(m_fd, buffer + got, count - got);
        if (result < 0) {
            const int error = errno;
            debug("%s: read failed, errno: %d\n", "i2c_read", error);
            // The caller reports the system's reason.
            errno = error;
            return -1;
        }
        if (result == 0) {
            ++empty;
        }
        got += static_cast<std::size_t>(result);
    }
    debug("%s: got %d bytes: ", "i2c_read", static_cast<int>(got));
    for (std::size_t i = 0; i < got; ++i) {
        debug("%02x, ", buffer[i]);
    }
    debug("\n");
    return static_cast<int>(got);
}

int SepProbe::readLength(unsigned& length)
{
    std::uint8_t bytes[2] = {0, 0};
    const int got = readBytes(bytes, sizeof bytes);
    // Low byte first: 0x2C, 0x01 is 300. If a single byte arrives, the high byte counts as 0;
    // after an empty or failed read the length is 0.
    length = got > 0 ? static_cast<unsigned>(bytes[0] | (bytes[1] << 8)) : 0;
    return got;
}

bool SepProbe::writeBytes(const std::uint8_t* data, std::size_t count)
{
    debug("%s: ", "i2c_write");
    for (std::size_t i = 0; i < count; ++i) {
        debug(" %02x", data[i]);
    }
    debug("\n");
    // A dry run reports success after the dump, so the callers carry on as if the bytes had gone
    // out.
    if (m_settings.dryRun) {
        return true;
    }
    return devio::write(m_fd, data, count) == static_cast<ssize_t>(count);
}

bool SepProbe::release()
{
    return writeBytes(&c_release, 1);
}

int SepProbe::readReply(unsigned length, Buffer& buffer)
{
    buffer.fill(0);
    std::size_t wanted = length;
    // A longer message is cut to 256 bytes. Its rest is not read; the caller's release byte ends
    // the exchange.
    if (wanted > buffer.size()) {
        std::fprintf(m_err, "Response length %zd exceeds buffer size %zd, truncating.\n",
                     static_cast<ssize_t>(length), static_cast<ssize_t>(buffer.size()));
        wanted = buffer.size();
    }
    return readBytes(buffer.data(), wanted);
}

void SepProbe::printReply(const Buffer& buffer, std::size_t count)
{
    debug("raw response: ");
    for (std::size_t i = 0; i < count; ++i) {
        debug("%02x, ", buffer[i]);
    }
    debug("\n");
    // Bytes a short reply did not deliver print as the zeroes of the cleared buffer.
    std::fprintf(m_out, "status: %02x\n", buffer[5]);
    // The id sits in bytes 6 and 7, low byte first, as in a command frame.
    const unsigned short id = static_cast<unsigned short>(buffer[6] | (buffer[7] << 8));
    std::fprintf(m_out, "resp to: 0x%04hx (%hu)\n", id, id);
    std::fputs("payload:", m_out);
    for (std::size_t i = 8; i < count; ++i) {
        std::fprintf(m_out, " %02x", buffer[i]);
    }
    // A payload that starts with a quote is shown again as text. It has no terminating zero, so it
    // is written by its count.
    if (count > 8 && buffer[8] == '"') {
        std::fputs(", ", m_out);
        std::fwrite(buffer.data() + 8, 1, count - 8, m_out);
    }
    std::fputs("\n", m_out);
    std::fflush(m_out);
}

// Prints waiting messages until the length read fails or gives 0, or until a message comes back
// empty. A failed message read is released too, and the next length decides whether to go on. The
// exit code is 0 in each of these cases.
int SepProbe::collect()
{
    if (!m_settings.waitForResponse) {
        return 0;
    }
    Buffer buffer{};
    for (;;) {
        unsigned length = 0;
        const int got = readLength(length);
        if (got < 1) {
            std::fprintf(m_err, "%s: i2c read error: %d\n", "read_sepbuf", got);
            break;
        }
        if (length == 0) {
            break;
        }
        const int count = readReply(length, buffer);
        if (count > 0) {
            printReply(buffer, static_cast<std::size_t>(count));
        }
        release();
        if (count == 0) {
            break;
        }
    }
    return 0;
}

int SepProbe::command()
{
    Buffer buffer{};
    // Old bytes are drained and released first, so they are not taken for the acknowledgement.
    // Failures here are just debug text; the acknowledgement decides the run.
    if (readBytes(buffer.data(), buffer.size()) < 0) {
        debug("error when flushing SEP buffer\n");
    }
    if (!release()) {
        debug("Could not write sep_i2c_read_stop_cmd.\n");
    }

    const std::uint32_t id = m_settings.command;
    for (const std::uint8_t byte : m_settings.payload) {
        debug("add payload: %02x\n", byte);
    }
    const std::vector<std::uint8_t> frame = SepFrame::build(id, m_settings.payload);
    if (id > 0xFFFF) {
        debug("cmd_id 0x%02x%02x%02x\n", (id >> 16) & 0xFF, (id >> 8) & 0xFF, id & 0xFF);
    } else {
        debug("cmd_id 0x%02x%02x\n", (id >> 8) & 0xFF, id & 0xFF);
    }
    debug("crc-16 0x%lx\n", static_cast<unsigned long>(frame[1] | (frame[2] << 8)));
    // A failed write does not end the run here; it shows up below as a missing or wrong
    // acknowledgement.
    if (!writeBytes(frame.data(), frame.size())) {
        debug("Could not write command sequence\n");
    }
    // No frame went out, so waiting for an acknowledgement would make no sense.
    if (m_settings.dryRun) {
        debug("would read ack: 06\n");
        debug("dry_flg (-n) set, nothing else to do.\n");
        return 0;
    }

    std::uint8_t ack = 0;
    const int acknowledged = readBytes(&ack, 1);
    if (acknowledged < 0) {
        reportError(m_err, errno, "reading the acknowledgement failed\n");
        return 1;
    }
    if (acknowledged == 0) {
        reportError(m_err, 0, "no acknowledgement received\n");
        return 1;
    }
    if (ack != c_ack) {
        reportError(m_err, 0, "received %02x instead of 0x06\n", ack);
        return 1;
    }

    unsigned length = 0;
    int got = readLength(length);
    // With -r a missing first length gets one pause and one more try. Without -r the loop below
    // goes on at once.
    if (m_settings.waitForResponse && (got < 2 || length == 0)) {
        debug("wait a second for a response\n");
        m_wait();
        got = readLength(length);
    }
    // Each round handles the length read before it and then reads the next one. A length of 0 uses
    // up a round as well, so the limit also bounds polling of a slave that has nothing to say.
    for (int round = 0; round < c_maxRounds; ++round) {
        if (length != 0) {
            const int count = readReply(length, buffer);
            if (count > 0) {
                printReply(buffer, static_cast<std::size_t>(count));
            }
            // Also after a failed or empty read: the slave takes the next byte as the end of this read.
            release();
            // Replies carry just 16 bits of the id, so command 0x123456 is matched by 0x3456.
            // Messages with another id are printed and reading goes on.
            if (count > 0 && (buffer[6] | (buffer[7] << 8)) == static_cast<int>(id & 0xFFFF)) {
                return 0;
            }
        }
        // When no further length can be read, the run ends with 0, even if no matching reply was
        // seen.
        if (readLength(length) < 1) {
            return 0;
        }
    }
    // The last length read announced a reply that is not read any more: the slave still waits for
    // the end of that read.
    if (length != 0) {
        release();
    }
    reportError(m_err, 0, "read count exceeded\n");
    return 1;
}

int SepProbe::run()
{
    if (!open()) {
        return 1;
    }
    const int code = m_settings.haveCommand ? command() : collect();
    devio::close(m_fd);
    // Marks the descriptor as closed, so the destructor does not close it a second time.
    m_fd = -1;
    return code;
}

} // namespace tgx::i2cprod
