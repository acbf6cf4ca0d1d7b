#pragma once

#include "tavdevsim/DeviceModels.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace tavdevsim {

// The fast-axis motor controller on its spidev device: 16-bit registers exchanged in three-byte frames
// (address byte with bit 7 set for a read, then the data high and low byte; a read answers in bytes 1
// and 2 of the same frame). Disconnected, it answers every byte with 0xFF and keeps nothing.
class MotorControllerModel : public SpiDeviceModel
{
public:
    static constexpr std::uint8_t c_speedRegister = 0x0B;
    using Write = std::pair<std::uint8_t, std::uint16_t>;
    using Clock = std::chrono::steady_clock;

    int transfer(const std::uint8_t* transmit, std::uint8_t* receive, std::size_t length,
                 std::uint32_t speedHz) override;

    void setDisconnected(bool disconnected);
    std::uint16_t registerValue(std::uint8_t address) const;
    void setRegister(std::uint8_t address, std::uint16_t value);
    // Every register write the chip took, in order; clearWrites forgets them.
    std::vector<Write> writes() const;
    void clearWrites();
    // When the speed register last turned from zero to a non-zero speed; empty while it is zero.
    std::optional<Clock::time_point> runningSince() const;
    // The clock of the last frame.
    std::uint32_t lastSpeedHz() const;
    // How fast the mirror turns (revolutions per second) at the speed register's value: the motor's
    // measured response, linear between its points; 0 while the register is zero.
    double rotationHz() const;

private:
    void store(std::uint8_t address, std::uint16_t value);

    mutable std::mutex m_mutex;
    bool m_disconnected = false;
    std::array<std::uint16_t, 128> m_registers{};
    std::vector<Write> m_writes;
    std::optional<Clock::time_point> m_runningSince;
    std::uint32_t m_lastSpeedHz = 0;
};

} // namespace tavdevsim
