/*
 * Drives one GPIO line through its files under /sys/class/gpio. The constructor exports the line,
 * sets direction and edge, opens the value file and, when an edge is wanted, registers that file
 * with epoll; the export must come first because it makes the line's own files appear. Later
 * reads, writes and edge waits share the one open value descriptor. Failed export, direction or
 * edge steps make the constructor throw, whereas failures in later use are logged and returned as
 * values. The destructor closes the descriptors but leaves the line exported.
 */
#include "gpio/Gpio.h"

#include "tavrinolog/TavrinoLogger.h"
#include "tavutil/Assertion.h"
#include "tavutil/DevIo.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tgx {

using Category = TavrinoLogger::Category;

namespace {

constexpr const char* c_base = "/sys/class/gpio";

} // namespace

const char* Gpio::basePath()
{
    return c_base;
}

Gpio::Gpio(unsigned short number, Direction direction, Edge edge, TavrinoLogger& logger)
    : m_number(number), m_direction(direction), m_edge(edge), m_logger(logger)
{
    if (!exportGpio()) {
        throw std::runtime_error("Could not export gpio to file system (wrong number ?)");
    }
    if (!setDirection()) {
        throw std::runtime_error("Could not set direction of gpio ?!");
    }
    if (m_direction == Input && m_edge != None) {
        if (!setIrqEdge()) {
            throw std::runtime_error("Could not set edge of gpio ?!");
        }
    }
    // A failed open is only logged here. Without an edge the object is still constructed and its
    // reads then fail; with an edge, epoll_ctl rejects the negative descriptor and the constructor
    // throws.
    gpioValueOpen();
    if (m_edge != None) {
        try {
            setupEpoll();
        } catch (...) {
            // The destructor does not run for an object whose constructor throws, so both
            // descriptors have to be closed here before the exception goes on.
            if (m_valueFd >= 0) {
                devio::close(m_valueFd);
            }
            if (m_epollFd >= 0) {
                ::close(m_epollFd);
            }
            throw;
        }
    }
}

Gpio::~Gpio()
{
    if (m_valueFd >= 0) {
        devio::close(m_valueFd);
    }
    if (m_epollFd >= 0) {
        ::close(m_epollFd);
    }
}

std::string Gpio::linePath() const
{
    return std::string(c_base) + "/gpio" + std::to_string(m_number);
}

bool Gpio::exportGpio()
{
    const int fd = devio::open((std::string(c_base) + "/export").c_str(), O_WRONLY);
    if (fd < 0) {
        m_logger.log(Category::ERROR, "exportGpio", "open");
        return false;
    }
    const std::string text = std::to_string(m_number);
    const ssize_t written = devio::write(fd, text.data(), text.size());
    // EBUSY means that the line is already exported, for instance by an earlier run, and counts as
    // success. errno is examined before the close, which could overwrite it.
    const bool ok = written == static_cast<ssize_t>(text.size()) || (written < 0 && errno == EBUSY);
    devio::close(fd);
    return ok;
}

bool Gpio::setDirection()
{
    const int fd = devio::open((linePath() + "/direction").c_str(), O_RDWR);
    if (fd < 0) {
        m_logger.log(Category::ERROR, "setDirection", "open()");
        return false;
    }
    const std::string wanted = m_direction == Output ? "out" : "in";
    char current[4] = {};
    // Reading no more bytes than the wanted word has leaves out the trailing newline, so a file
    // holding "out" and a newline compares equal to "out".
    const ssize_t got = devio::read(fd, current, wanted.size());
    if (got < 0) {
        m_logger.log(Category::ERROR, "setDirection", "Reading Direction failed ?!");
        devio::close(fd);
        return false;
    }
    bool ok = true;
    // A line that already has the right direction is not written again. In sysfs, writing "out"
    // also sets the output low, so skipping the write preserves the current level.
    if (std::string(current, static_cast<std::size_t>(got)) != wanted) {
        ok = devio::write(fd, wanted.data(), wanted.size()) == static_cast<ssize_t>(wanted.size());
    }
    devio::close(fd);
    return ok;
}

bool Gpio::setIrqEdge()
{
    const char* text = nullptr;
    if (m_edge == Falling) {
        text = "falling";
    } else if (m_edge == Rising) {
        text = "rising";
    } else {
        // None ends up here; the constructor checks for it and does not make the call in that
        // case.
        throw std::logic_error(assertion::shortText("false", "src/lib/gpio/Gpio", 306));
    }
    const std::string path = linePath() + "/edge";
    bool ok = false;
    const int fd = devio::open(path.c_str(), O_WRONLY);
    if (fd >= 0) {
        const std::size_t length = std::strlen(text);
        ok = devio::write(fd, text, length) == static_cast<ssize_t>(length);
        // The close stands on the left so that it runs even after a failed write, and an error
        // from it also turns the result to false.
        ok = devio::close(fd) == 0 && ok;
        m_logger.log(Category::DEBUG, "setIrqEdge", "wrote edge config to %s", path.c_str());
    }
    if (!ok) {
        m_logger.log(Category::ERROR, "setIrqEdge", "failed to write to edge file %s", path.c_str());
    }
    return ok;
}

void Gpio::gpioValueOpen()
{
    m_valueFd = devio::open((linePath() + "/value").c_str(), O_RDWR | O_NONBLOCK);
    if (m_valueFd < 0) {
        m_logger.log(Category::ERROR, "gpioValueOpen", "open");
    }
}

void Gpio::setupEpoll()
{
    m_epollFd = epoll_create1(EPOLL_CLOEXEC);
    if (m_epollFd < 0) {
        throw std::runtime_error("error opening epoll fd");
    }
    epoll_event event{};
    // sysfs signals an edge on the value file as EPOLLPRI. EPOLLIN would not do, because such a
    // file counts as readable all the time.
    event.events = EPOLLPRI;
    event.data.fd = m_valueFd;
    if (epoll_ctl(m_epollFd, EPOLL_CTL_ADD, m_valueFd, &event) != 0) {
        m_logger.log(Category::ERROR, "setupEpoll", "epoll_ctl(%d, EPOLL_CTL_ADD, %d, ...) failed: %s",
                     m_epollFd, m_valueFd, std::strerror(errno));
        throw std::runtime_error("error registering gpio value fd with epoll");
    }
}

int Gpio::readByte(char& byte) const
{
    // After a failed read this stays 0, which is neither '0' nor '1'; getValue and waitIrq then
    // treat the line as high.
    byte = 0;
    // Reading at offset 0 fetches the current level afresh without a seek. It also acknowledges a
    // pending edge, which flush and waitIrq rely on.
    const ssize_t got = devio::pread(m_valueFd, &byte, 1, 0);
    if (got != 1 || (byte != '0' && byte != '1')) {
        m_logger.log(Category::WARN, "getValue", "strange gpio value read %zu",
                     static_cast<std::size_t>(got));
        return -1;
    }
    return byte == '1' ? 1 : 0;
}

int Gpio::getValue() const
{
    char byte;
    readByte(byte);
    return byte == '0' ? 0 : 1;
}

int Gpio::readValue() const
{
    char byte;
    return readByte(byte);
}

// Drops an edge that is already pending, so that the next waitIrq waits for a new one.
void Gpio::flush()
{
    char byte;
    readByte(byte);
}

bool Gpio::setValue(unsigned char value)
{
    if (value > 1) {
        m_logger.log(Category::WARN, "setValue", "strange gpio value %d", value);
        return false;
    }
    const char text[2] = {value == 1 ? '1' : '0', '\0'};
    // The terminating zero is sent as well, so success means 2 bytes written, not 1.
    const ssize_t written = devio::write(m_valueFd, text, 2);
    if (written != 2) {
        m_logger.log(Category::WARN, "setValue", "written unexpectedly is %d", static_cast<int>(written));
        return false;
    }
    return true;
}

bool Gpio::waitIrq(int timeoutMs, bool checkLevel)
{
    if (m_direction == Output || m_edge == None || m_epollFd < 0) {
        m_logger.log(Category::WARN, "waitIrq", "wrong configuration !");
        return false;
    }
    for (;;) {
        epoll_event event{};
        // The timeout applies to a single epoll_wait and starts afresh after an interruption or a
        // rejected edge. A negative value waits without limit.
        const int count = epoll_wait(m_epollFd, &event, 1, timeoutMs);
        if (count == 0) {
            m_logger.log(Category::FINEST, "waitIrq", "timeout at %s", linePath().c_str());
            return false;
        }
        if (count < 0) {
            if (errno != EINTR) {
                m_logger.log(Category::ERROR, "waitIrq", "epoll_wait() for %s failed: %s", linePath().c_str(),
                             std::strerror(errno));
            }
            continue;
        }
        if ((event.events & EPOLLPRI) != 0) {
            char byte;
            // This read is needed even when the level is not checked: it consumes the event, and
            // without it the next epoll_wait would return at once for the same edge.
            readByte(byte);
            if (!checkLevel) {
                return true;
            }
            // The level is sampled after the edge, so a short pulse may already be over. With
            // Falling, '0' returns true, while '1' is logged and the wait goes on.
            const bool matches = m_edge == Falling ? byte == '0' : byte != '0';
            if (matches) {
                return true;
            }
            m_logger.log(Category::WARN, "waitIrq", "checkValueIsLevelFollowingEdge failed at %s",
                         linePath().c_str());
            continue;
        }
        m_logger.log(Category::WARN, "waitIrq", "Unexpected event: %d at %s", static_cast<int>(event.events),
                     linePath().c_str());
    }
}

} // namespace tgx
