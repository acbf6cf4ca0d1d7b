/*
 * Drives the mirror motor over three paths: GPIO lines for enable, power, reset and brake, the
 * drv8308 functions for speed and direction, and a device descriptor for the rotor lock. The
 * drv8308 functions take no connection argument, so the constructor registers m_spi with them and
 * the destructor withdraws it; register calls belong between the two. Line changes other than the
 * brake's go through drive, which blocks the caller for the given time.
 */
#include "fastaxismotor/FastAxisMotor.h"

#include "fastaxismotor/RotorLockDriver.h"
#include "fastaxismotor/ti8308/drv8308.h"
#include "tavrinolog/TavrinoLogger.h"
#include "tavutil/Assertion.h"
#include "tavutil/DevIo.h"

#include <fcntl.h>
#include <linux/spi/spidev.h>

#include <cerrno>
#include <ctime>
#include <stdexcept>

namespace tgx {

using Category = TavrinoLogger::Category;

const std::string FastAxisMotor::s_spiDevice = "/dev/spidev32766.0";
const std::string FastAxisMotor::s_rotorLockDevice = "/dev/stallwatch";

namespace {

constexpr unsigned c_spiSpeedHz = 512000;
constexpr unsigned short c_enableLine = 411;
constexpr unsigned short c_powerUpLine = 412;
constexpr unsigned short c_resetLine = 413;
constexpr unsigned short c_brakeLine = 414;
constexpr unsigned c_speedTolerance = 7;

// A signal does not cut a wait short: the sleep goes on with the time that remains.
void waitMs(long ms)
{
    timespec time{};
    // The split keeps tv_nsec below one second, as nanosleep requires: 1500 ms becomes 1 s and
    // 500000000 ns.
    time.tv_sec = ms / 1000;
    time.tv_nsec = (ms % 1000) * 1000000L;
    while (nanosleep(&time, &time) != 0 && errno == EINTR) {
    }
}

} // namespace

FastAxisMotor::FastAxisMotor(TavrinoLogger& logger)
    : m_logger(logger), m_spi(s_spiDevice, c_spiSpeedHz, SPI_MODE_3, logger),
      m_enable(c_enableLine, Gpio::Output, Gpio::None, logger),
      m_powerUp(c_powerUpLine, Gpio::Output, Gpio::None, logger),
      m_reset(c_resetLine, Gpio::Output, Gpio::None, logger),
      m_brake(c_brakeLine, Gpio::Output, Gpio::None, logger),
      m_input416(416, Gpio::Input, Gpio::None, logger), m_input417(417, Gpio::Input, Gpio::None, logger)
{
    drv8308_register_spi(&m_spi);
    // Sends no SPI frame; the chip is first addressed in reInitialize, after its power-up line has
    // gone high.
    drv8308_defaults();
    try {
        openRotorLock();
    } catch (...) {
        // The destructor does not run when a constructor throws, so the pointer to m_spi must be
        // withdrawn here before that member is destroyed.
        drv8308_unregister_spi(&m_spi);
        throw;
    }
}

void FastAxisMotor::openRotorLock()
{
    m_rotorFd = devio::open(s_rotorLockDevice.c_str(), O_RDONLY);
    if (m_rotorFd < 0) {
        m_logger.log(Category::ERROR, "FastAxisMotor", "Cannot open rotor status device: %s",
                     s_rotorLockDevice.c_str());
        throw std::runtime_error("Lock monitoring unavailable");
    }
    try {
        m_rotorLock = std::make_unique<RotorLockDriver>(m_logger, m_rotorFd);
    } catch (...) {
        // The descriptor is a plain int that nothing else would close on this path.
        devio::close(m_rotorFd);
        m_rotorFd = -1;
        throw;
    }
    // Unlike a missing device, a failed tolerance request is only logged; construction goes on
    // with whatever tolerance the device holds.
    try {
        m_rotorLock->setSpeedTolerance(c_speedTolerance);
    } catch (const std::runtime_error& error) {
        m_logger.log(Category::ERROR, "FastAxisMotor", "Problem setting speed %s", error.what());
    }
    try {
        const unsigned speed = m_rotorLock->getSpeedTolerance();
        m_logger.log(Category::INFO, "FastAxisMotor", "RotorLock initialised speed: %d", speed);
    } catch (const std::runtime_error& error) {
        m_logger.log(Category::ERROR, "FastAxisMotor", "Problem getting speed: %s", error.what());
    }
}

FastAxisMotor::~FastAxisMotor()
{
    if (m_rotorFd >= 0) {
        devio::close(m_rotorFd);
    }
    // The body runs before the members are destroyed, so m_spi still exists while it is being
    // unregistered.
    drv8308_unregister_spi(&m_spi);
}

bool FastAxisMotor::drive(Gpio& line, unsigned char level, long ms)
{
    // A failed write returns without waiting, so calls chained with && stop at the first line that
    // fails.
    const bool written = line.setValue(level);
    if (written) {
        waitMs(ms);
    }
    return written;
}

bool FastAxisMotor::reInitialize()
{
    bool result = false;
    drive(m_enable, 1, 20);
    // The chip is addressed only after the whole chain has succeeded: enable low, power-up low,
    // brake off, power-up high. The waits add up to 80 ms on success, counting the pulse before
    // and the disable after.
    if (drive(m_enable, 0, 20) && drive(m_powerUp, 0, 10) && m_brake.setValue(0) && drive(m_powerUp, 1, 10)) {
        result = drv8308_init();
    }
    // Also reached when the chip did not answer, so a false result leaves the line low too.
    drive(m_enable, 0, 20);
    return result;
}

bool FastAxisMotor::enable()
{
    return drive(m_enable, 1, 20);
}

bool FastAxisMotor::disable()
{
    return drive(m_enable, 0, 20);
}

bool FastAxisMotor::isEnabled()
{
    return m_enable.getValue() == 1;
}

bool FastAxisMotor::setSpeedTicks(unsigned short speedTicks)
{
    // The limit itself is allowed: 1500 is written, 1501 leaves the register untouched.
    if (speedTicks > c_maxSpeedTicks) {
        m_logger.log(Category::WARN, "setSpeedTicks", "sa:: value too high (%d), ignored", speedTicks);
        return false;
    }
    return drv8308_update_speed_reg(speedTicks);
}

unsigned short FastAxisMotor::getSpeedTicks()
{
    return drv8308_read_speed_register();
}

bool FastAxisMotor::breakEnable()
{
    return m_brake.setValue(1);
}

bool FastAxisMotor::breakDisable()
{
    return m_brake.setValue(0);
}

bool FastAxisMotor::isBreakActive() const
{
    return m_brake.getValue() == 1;
}

bool FastAxisMotor::resetMotor()
{
    if (!drive(m_reset, 1, 50) || !drive(m_reset, 0, 50)) {
        return false;
    }
    // Reads the registers back after the pulse, so that the driver's shadow holds what the chip
    // holds after its reset.
    return drv8308_read_registers();
}

bool FastAxisMotor::setDirection(Direction direction)
{
    // Clockwise has the enum value 0, so the flag must come from the comparison, not from a
    // conversion.
    return drv8308_update_direction_reg(direction == Clockwise);
}

bool FastAxisMotor::isDirectionClockwise()
{
    bool clockwise = false;
    const bool rv = drv8308_get_direction(clockwise);
    // Both bool values are valid directions, so a failed read can only be told by throwing.
    if (!rv) {
        throw std::runtime_error(assertion::text("drv8308_get_direction(rv)", "Reading direction failed",
                                                 "src/lib/fastaxismotor/FastAxisMotor", 277));
    }
    return clockwise;
}

bool FastAxisMotor::isLocked() const
{
    return RotorLockDriver::readLocked(m_rotorFd);
}

bool FastAxisMotor::readReg(unsigned char address, unsigned short& value)
{
    return drv8308_read_register(address, value);
}

bool FastAxisMotor::writeReg(unsigned char address, unsigned short value)
{
    return drv8308_write_register(address, value);
}

} // namespace tgx
