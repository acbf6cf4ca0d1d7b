#pragma once

namespace tgx {

class TavrinoLogger;

// The fast-axis service: speed, direction, brake, lock and initialisation of the mirror motor. This base
// does nothing and answers 0 (false) everywhere, so it serves as a null fast axis.
class FastAxis
{
public:
    explicit FastAxis(TavrinoLogger& logger) : m_logger(logger) {}
    virtual ~FastAxis();
    FastAxis(const FastAxis&) = delete;
    FastAxis& operator=(const FastAxis&) = delete;

    virtual bool motorSetSpeedTicks(unsigned short speedTicks);
    virtual unsigned short motorGetSpeedTicks() const;
    virtual bool motorSetDirClockwise(bool clockwise);
    virtual bool motorIsDirClockwise() const;
    virtual bool motorSetBreak(bool on);
    virtual bool motorIsBreakActive() const;
    virtual bool motorIsLocked() const;
    virtual bool motorInitialize();

protected:
    TavrinoLogger& m_logger;
};

} // namespace tgx
