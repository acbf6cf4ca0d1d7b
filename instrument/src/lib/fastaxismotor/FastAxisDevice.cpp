/*
 * Forwards the fast-axis calls to one owned motor object and ties the speed to the enable line: a
 * non-zero speed enables the motor first, a zero speed disables it last. The constructor runs the
 * motor's power-up sequence, so later calls meet a controller that has answered.
 */
#include "fastaxismotor/FastAxisDevice.h"

#include "tavrinolog/TavrinoLogger.h"

#include <exception>
#include <stdexcept>

namespace tgx {

using Category = TavrinoLogger::Category;

FastAxisDevice::FastAxisDevice(TavrinoLogger& logger) : FastAxis(logger), m_motor(logger)
{
    // A throw here skips this class's destructor, but m_motor is already built, so its own
    // destructor still closes the descriptor and unregisters the SPI link.
    if (!m_motor.reInitialize()) {
        throw std::runtime_error("FastAxisDevice: could not detect device");
    }
}

FastAxisDevice::~FastAxisDevice()
{
    // An exception leaving a destructor would end the process, so it is logged instead.
    try {
        m_motor.disable();
    } catch (const std::exception& error) {
        m_logger.log(Category::WARN, "~FastAxisDevice", "Caught exception: %s", error.what());
    } catch (...) {
        m_logger.log(Category::WARN, "~FastAxisDevice", "Caught unknown exception");
    }
}

bool FastAxisDevice::motorSetSpeedTicks(unsigned short speedTicks)
{
    if (speedTicks == 0) {
        // If zeroing the register fails, the enable line stays as it was.
        if (!m_motor.setSpeedTicks(0)) {
            return false;
        }
        return m_motor.disable();
    }
    // A motor that is already enabled skips the 20 ms wait in enable.
    if (!m_motor.isEnabled() && !m_motor.enable()) {
        m_logger.log(Category::ERROR, "motorSetSpeedTicks", "Could not enable motor");
        return false;
    }
    return m_motor.setSpeedTicks(speedTicks);
}

unsigned short FastAxisDevice::motorGetSpeedTicks() const
{
    return m_motor.getSpeedTicks();
}

bool FastAxisDevice::motorSetDirClockwise(bool clockwise)
{
    return m_motor.setDirection(clockwise ? FastAxisMotor::Clockwise : FastAxisMotor::CounterClockwise);
}

bool FastAxisDevice::motorIsDirClockwise() const
{
    return m_motor.isDirectionClockwise();
}

bool FastAxisDevice::motorSetBreak(bool on)
{
    return on ? m_motor.breakEnable() : m_motor.breakDisable();
}

bool FastAxisDevice::motorIsBreakActive() const
{
    return m_motor.isBreakActive();
}

bool FastAxisDevice::motorIsLocked() const
{
    return m_motor.isLocked();
}

bool FastAxisDevice::motorInitialize()
{
    return m_motor.reInitialize();
}

} // namespace tgx
