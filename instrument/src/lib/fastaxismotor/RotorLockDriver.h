#pragma once

namespace tgx {

class TavrinoLogger;

// The rotor-lock monitor of the fast-axis motor on an open descriptor of its device, which the motor
// owns and closes.
class RotorLockDriver
{
public:
    // The device's control requests (the rotor-lock module's numbers); the argument is an unsigned
    // 32-bit value.
    static constexpr unsigned long c_getSpeedThreshold = 0x1000;
    static constexpr unsigned long c_setSpeedThreshold = 0x1001;
    // The lock status that means locked; every other value means not locked.
    static constexpr unsigned c_locked = 2;

    RotorLockDriver(TavrinoLogger& logger, int descriptor);
    RotorLockDriver(const RotorLockDriver&) = delete;
    RotorLockDriver& operator=(const RotorLockDriver&) = delete;

    bool isLocked() const;
    unsigned int getSpeedTolerance();
    void setSpeedTolerance(unsigned int tolerance);

    // One status read from the device: true when it is the locked status; throws std::runtime_error
    // when the read is not one whole status word.
    static bool readLocked(int descriptor);

private:
    TavrinoLogger& m_logger;
    int m_descriptor;
};

} // namespace tgx
