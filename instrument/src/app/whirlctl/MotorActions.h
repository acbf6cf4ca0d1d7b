#pragma once

#include "whirlctl/CommandLine.h"

namespace tgx {

class FastAxisMotor;
class TavrinoLogger;

namespace whirlctl {

// True for the thirteen addresses of the motor controller's registers: 0x00 to 0x0B and 0x2A.
bool isValidMotorRegister(unsigned char address);

// Carries out the requested actions on the motor once, in a fixed order: brake, reset, init,
// direction, speed, register access.
class MotorActions
{
public:
    enum Result { Done, Refused, Failed };

    MotorActions(TavrinoLogger& logger, FastAxisMotor& motor, const CommandLine& commandLine);

    // Done when every action ran; Refused when an argument was refused or the register access failed
    // (the other actions still ran); Failed when a motor operation failed (the later ones did not run).
    Result run();

private:
    bool brake();
    bool direction(bool& refused);
    bool speed(bool& refused);
    // False when the access was refused or failed.
    bool registerAccess();
    // The register address given with -R, or false (logged with the prefix) when it cannot be used.
    bool registerAddress(const char* prefix, unsigned char& address);

    TavrinoLogger& m_logger;
    FastAxisMotor& m_motor;
    const CommandLine& m_commandLine;
};

} // namespace whirlctl
} // namespace tgx
