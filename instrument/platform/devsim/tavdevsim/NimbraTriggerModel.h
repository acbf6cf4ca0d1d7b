#pragma once

#include "tavdevsim/DeviceModels.h"
#include "tavdevsim/MotorControllerModel.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace tavdevsim {

// The FPGA's angle-estimation block: its register page at 0xFF270000 of the memory file and its
// interrupt, the UIO device "/dev/uio-laser_safety" as a pty. The model counts the enable words the
// program writes and, when fired, writes the next interrupt count. Placed with the fast axis's motor
// controller, the block measures the mirror's speed: its current-slope register follows the speed the
// motor turns at.
class NimbraTriggerModel : public MemoryWindowModel, public UioModel
{
public:
    static constexpr std::uint64_t c_page = 0xFF270000ull;
    static constexpr const char* c_uioPath = "/dev/uio-laser_safety";
    static constexpr unsigned c_currentSlope = 0x60;

    // A model placed on the board: its page and its device; with a motor its speed measurement.
    static std::shared_ptr<NimbraTriggerModel>
    placeOn(SimBoard& board, std::shared_ptr<const MotorControllerModel> motor = {});
    // The current-slope register's value for a speed: the block's 50 MHz slope scaled to 32 bits, in
    // bits 2 and up.
    static std::uint32_t slopeWordOf(double hz);

    void attach(SimBoard& board, volatile std::uint8_t* window, std::size_t size) override;
    void attach(SimBoard& board, int masterFd) override;

    // Raises the interrupt once.
    void fire();
    // Enable words (the 32-bit value 1) read from the program so far.
    unsigned unmasks() const;
    std::uint32_t word(unsigned offset) const;
    void setWord(unsigned offset, std::uint32_t value);

private:
    void measureSpeed(const std::atomic<bool>& stop);

    mutable std::mutex m_mutex;
    std::shared_ptr<const MotorControllerModel> m_motor;
    volatile std::uint8_t* m_window = nullptr;
    int m_master = -1;
    std::uint32_t m_count = 0;
    unsigned m_unmasks = 0;
};

} // namespace tavdevsim
