#pragma once

#include "tavdevsim/DeviceModels.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace tavdevsim {

// The FPGA's angle-estimation block: its register page at 0xFF270000 of the memory file and its
// interrupt, the UIO device "/dev/uio-laser_safety" as a pty. The model counts the enable words the
// program writes and, when fired, writes the next interrupt count.
class NimbraTriggerModel : public MemoryWindowModel, public UioModel
{
public:
    static constexpr std::uint64_t c_page = 0xFF270000ull;
    static constexpr const char* c_uioPath = "/dev/uio-laser_safety";

    // A model placed on the board: its page and its device.
    static std::shared_ptr<NimbraTriggerModel> placeOn(SimBoard& board);

    void attach(SimBoard& board, volatile std::uint8_t* window, std::size_t size) override;
    void attach(SimBoard& board, int masterFd) override;

    // Raises the interrupt once.
    void fire();
    // Enable words (the 32-bit value 1) read from the program so far.
    unsigned unmasks() const;
    std::uint32_t word(unsigned offset) const;
    void setWord(unsigned offset, std::uint32_t value);

private:
    mutable std::mutex m_mutex;
    volatile std::uint8_t* m_window = nullptr;
    int m_master = -1;
    std::uint32_t m_count = 0;
    unsigned m_unmasks = 0;
};

} // namespace tavdevsim
