/*
 * Out-of-line bodies of the null axis: each motor call ignores its argument, touches no hardware,
 * logs nothing and returns at once, so a setter leaves no trace in the getters.
 */
#include "fastaxismotor/FastAxis.h"

namespace tgx {

FastAxis::~FastAxis() = default;

bool FastAxis::motorSetSpeedTicks(unsigned short)
{
    return false;
}

unsigned short FastAxis::motorGetSpeedTicks() const
{
    return 0;
}

bool FastAxis::motorSetDirClockwise(bool)
{
    return false;
}

bool FastAxis::motorIsDirClockwise() const
{
    return false;
}

bool FastAxis::motorSetBreak(bool)
{
    return false;
}

bool FastAxis::motorIsBreakActive() const
{
    return false;
}

bool FastAxis::motorIsLocked() const
{
    return false;
}

bool FastAxis::motorInitialize()
{
    return false;
}

} // namespace tgx
