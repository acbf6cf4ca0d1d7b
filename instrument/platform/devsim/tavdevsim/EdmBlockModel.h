#pragma once

#include "tavdevsim/DeviceModels.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace tavdevsim {

// The FPGA's EDM channel registers (the page at 0xFF21C000 of the memory file). A memory file has no
// write-1-to-clear: the model's thread finds a channel status word that reads 0xFFFFFFFF (what a clear
// writes), counts the clear and puts the model's status back, now without the cleared bits. Status bits
// can be injected; they stay until the next clear.
class EdmBlockModel : public MemoryWindowModel
{
public:
    static constexpr std::uint64_t c_page = 0xFF21C000ull;

    void attach(SimBoard& board, volatile std::uint8_t* window, std::size_t size) override;

    // channel 1 or 2
    void inject(int channel, std::uint32_t bits);
    unsigned clears(int channel) const;
    std::uint32_t status(int channel) const;

private:
    volatile std::uint32_t* statusWord(int channel) const;

    mutable std::mutex m_mutex;
    volatile std::uint8_t* m_window = nullptr;
    std::uint32_t m_status[2] = {0, 0};
    unsigned m_clears[2] = {0, 0};
};

} // namespace tavdevsim
