#pragma once

#include "tavdevsim/DeviceModels.h"
#include "tavdevsim/MotorControllerModel.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace tavdevsim {

// The rotor-lock device ("/dev/stallwatch") in place of its kernel module: a read gives the 4-byte lock
// status, 0 while the motor controller's speed register is zero, 1 while the rotor runs up and 2
// (locked) once the speed has been non-zero for the lock delay; its two control requests get and set
// the speed tolerance (0 to 7) as the module does.
class StallwatchModel : public CharDeviceModel
{
public:
    static constexpr unsigned long c_getSpeedThreshold = 0x1000;
    static constexpr unsigned long c_setSpeedThreshold = 0x1001;
    static constexpr std::uint32_t c_defaultSpeedThreshold = 7;

    explicit StallwatchModel(std::shared_ptr<const MotorControllerModel> controller,
                             std::chrono::milliseconds lockDelay = std::chrono::milliseconds(50));

    ssize_t read(void* buffer, std::size_t count) override;
    int ioctl(unsigned long request, unsigned long argument) override;

    void setLockDelay(std::chrono::milliseconds delay);
    // A status every read gives from now on, whatever the motor does; empty: follow the motor again.
    void forceStatus(std::optional<std::uint32_t> status);
    // Both control requests fail with EIO (a device that no longer answers).
    void failRequests(bool fail);
    std::uint32_t speedThreshold() const;

private:
    std::uint32_t status() const;

    std::shared_ptr<const MotorControllerModel> m_controller;
    mutable std::mutex m_mutex;
    std::chrono::milliseconds m_lockDelay;
    std::optional<std::uint32_t> m_forced;
    bool m_failRequests = false;
    std::uint32_t m_speedThreshold = c_defaultSpeedThreshold;
};

} // namespace tavdevsim
