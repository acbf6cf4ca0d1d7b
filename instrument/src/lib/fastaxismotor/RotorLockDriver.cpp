/*
 * Reads the rotor lock state and gets or sets the speed tolerance on a borrowed descriptor: the
 * state is a 4-byte read, the tolerance goes through two ioctl requests. A failed exchange becomes
 * a std::runtime_error that names the failed check.
 */
#include "fastaxismotor/RotorLockDriver.h"

#include "tavrinolog/TavrinoLogger.h"
#include "tavutil/Assertion.h"
#include "tavutil/DevIo.h"

#include <cstdint>
#include <stdexcept>

namespace tgx {

using Category = TavrinoLogger::Category;

namespace {

// The checks' stated place: the rotor-lock driver is part of the motor's source.
constexpr const char* c_source = "src/lib/fastaxismotor/FastAxisMotor";

} // namespace

RotorLockDriver::RotorLockDriver(TavrinoLogger& logger, int descriptor)
    : m_logger(logger), m_descriptor(descriptor)
{
}

bool RotorLockDriver::readLocked(int descriptor)
{
    std::uint32_t rotorStatus = 0;
    const ssize_t rc = devio::read(descriptor, &rotorStatus, sizeof(rotorStatus));
    // The cast keeps the comparison signed, so an error of -1 and a short count such as 2 both
    // fail it.
    if (rc != static_cast<ssize_t>(sizeof(rotorStatus))) {
        throw std::runtime_error(assertion::text(
            "rc == sizeof(rotorStatus)", "RotorLockDrive: could not detect lock status", c_source, 49));
    }
    return rotorStatus == c_locked;
}

bool RotorLockDriver::isLocked() const
{
    return readLocked(m_descriptor);
}

unsigned int RotorLockDriver::getSpeedTolerance()
{
    std::uint32_t tolerance = 0;
    // True means the request failed, hence the 'not (rc)' in the message.
    const bool rc = devio::ioctl(m_descriptor, c_getSpeedThreshold, &tolerance) < 0;
    if (rc) {
        throw std::runtime_error(
            assertion::text("not (rc)", "RotorLockDrive: could not get speed tolerance", c_source, 59));
    }
    return tolerance;
}

void RotorLockDriver::setSpeedTolerance(unsigned int tolerance)
{
    // The tolerance is read for the log before and after the change. If this first read throws,
    // the new value is not sent.
    m_logger.log(Category::INFO, "setSpeedTolerance", "Speed tolerance BEFORE changing: %u",
                 getSpeedTolerance());
    std::uint32_t value = tolerance;
    const bool rc = devio::ioctl(m_descriptor, c_setSpeedThreshold, &value) < 0;
    if (rc) {
        throw std::runtime_error(
            assertion::text("not (rc)", "RotorLockDrive: could not set speed tolerance", c_source, 70));
    }
    m_logger.log(Category::INFO, "setSpeedTolerance", "Speed tolerance AFTER changing: %u",
                 getSpeedTolerance());
}

} // namespace tgx
