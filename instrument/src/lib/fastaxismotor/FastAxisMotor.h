#pragma once

#include "gpio/Gpio.h"
#include "i2c/SpiCom.h"

#include <memory>
#include <string>

namespace tgx {

class RotorLockDriver;
class TavrinoLogger;

// The fast-axis mirror motor: its controller on SPI, six GPIO lines (enable 411, power-up 412, reset
// 413, brake 414, inputs 416 and 417) and the rotor-lock monitor. Construction opens everything but
// does not power the controller up; reInitialize does, and always leaves the motor disabled.
class FastAxisMotor
{
public:
    enum Direction { Clockwise = 0, CounterClockwise = 1 };

    static const std::string s_spiDevice;
    static const std::string s_rotorLockDevice;
    static constexpr unsigned short c_maxSpeedTicks = 1500;

    explicit FastAxisMotor(TavrinoLogger& logger);
    ~FastAxisMotor();
    FastAxisMotor(const FastAxisMotor&) = delete;
    FastAxisMotor& operator=(const FastAxisMotor&) = delete;

    bool reInitialize();
    bool enable();
    bool disable();
    bool isEnabled();
    bool setSpeedTicks(unsigned short speedTicks);
    unsigned short getSpeedTicks();
    bool breakEnable();
    bool breakDisable();
    bool isBreakActive() const;
    bool resetMotor();
    bool setDirection(Direction direction);
    bool isDirectionClockwise();
    bool isLocked() const;
    bool readReg(unsigned char address, unsigned short& value);
    bool writeReg(unsigned char address, unsigned short value);

private:
    // Drives a line and, when that succeeded, waits; answers the write's result.
    bool drive(Gpio& line, unsigned char level, long waitMs);
    void openRotorLock();

    TavrinoLogger& m_logger;
    SpiCom m_spi;
    Gpio m_enable;
    Gpio m_powerUp;
    Gpio m_reset;
    Gpio m_brake;
    Gpio m_input416;
    Gpio m_input417;
    std::unique_ptr<RotorLockDriver> m_rotorLock;
    int m_rotorFd = -1;
};

} // namespace tgx
