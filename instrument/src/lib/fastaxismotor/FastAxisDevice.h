#pragma once

#include "fastaxismotor/FastAxis.h"
#include "fastaxismotor/FastAxisMotor.h"

namespace tgx {

// The fast-axis service on the real motor. Construction powers the controller up and throws
// std::runtime_error when it does not answer; destruction disables the motor.
class FastAxisDevice : public FastAxis
{
public:
    explicit FastAxisDevice(TavrinoLogger& logger);
    ~FastAxisDevice() override;

    bool motorSetSpeedTicks(unsigned short speedTicks) override;
    unsigned short motorGetSpeedTicks() const override;
    bool motorSetDirClockwise(bool clockwise) override;
    bool motorIsDirClockwise() const override;
    bool motorSetBreak(bool on) override;
    bool motorIsBreakActive() const override;
    bool motorIsLocked() const override;
    bool motorInitialize() override;

private:
    // The motor's reads exchange frames with the chip, which the const interface hides.
    mutable FastAxisMotor m_motor;
};

} // namespace tgx
