#pragma once

#include "tavdevsim/DeviceModels.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace tavdevsim {

// The FPGA timing module's counter 0: its registers in the memory file at 0xff21d000 (control, status,
// period, 64-bit time stamp) and its interrupt on "/dev/uio-timing_module". While control bit 0x1010 is
// set it ticks every interval, once the program has re-enabled the interrupt since the last tick: the time
// stamp advances by 2 x (period + 1), status flag 0x1000 is set and the next interrupt count is written to
// the pty. A tick the test makes while the interrupt stays masked latches its time stamp only, as a UIO
// device does. In a memory file the program's write of 0x1000 cannot clear the flag. An interval of 0
// ticks only when told.
class TimingModuleModel : public MemoryWindowModel, public UioModel
{
public:
    static constexpr std::uint64_t c_address = 0xff21d000u;
    static constexpr std::size_t c_size = 64;

    explicit TimingModuleModel(std::chrono::milliseconds interval);

    // Places the model on the board: the register window and the UIO device.
    static void place(SimBoard& board, const std::shared_ptr<TimingModuleModel>& model);

    // Called after each tick, on the model's thread (or the caller's, for tick()).
    void setTickListener(std::function<void()> listener);
    // One tick now, whether running or not.
    void tick();
    // The next tick advances the time stamp by this many extra periods.
    void addPeriods(unsigned periods);
    // An interrupt count without a tick, masked or not: the time stamp and the flag stay as they are.
    void interruptOnly();
    void setStatus(std::uint32_t value);

    std::uint32_t control() const;
    std::uint32_t status() const;
    std::uint32_t periodRegister() const;
    std::uint64_t timestamp() const;
    unsigned ticks() const { return m_ticks.load(); }
    // The enable words the program wrote to the UIO device.
    unsigned unmasks() const { return m_unmasks.load(); }

    void attach(SimBoard& board, volatile std::uint8_t* window, std::size_t size) override;
    void attach(SimBoard& board, int masterFd) override;

private:
    std::uint32_t load(std::size_t offset) const;
    void store(std::size_t offset, std::uint32_t value);
    void writeCount();
    void drainEnables();
    bool ready();

    std::chrono::milliseconds m_interval;
    volatile std::uint8_t* m_window = nullptr;
    int m_master = -1;
    std::mutex m_mutex;
    std::function<void()> m_listener;
    unsigned m_extraPeriods = 0;
    bool m_unmasked = false;
    std::uint32_t m_count = 0;
    std::atomic<unsigned> m_ticks{0};
    std::atomic<unsigned> m_unmasks{0};
};

} // namespace tavdevsim
