#pragma once

#include "tavdevsim/DeviceModels.h"
#include "tavdevsim/MotorControllerModel.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tavdevsim {

// The fast-angle encoder adapter: its register blocks in the board's memory file and its FIFO interrupt
// as a UIO pty. Each time the program arms the interrupt (writes 1 to the UIO device) the next queued
// block is delivered: its entry goes into the FIFO data registers, the full bit is set if the block
// asks for it, and the interrupt count is written to the pty. A load cannot pop the FIFO, so every
// entry of a block reads the same. The FIFO's reset completes at once. Placed with the fast axis's
// motor controller, the adapter also samples on its own while its trigger runs: with nothing queued,
// an armed interrupt gets a block each time 64 samples have been taken (one every 57600 ticks of its
// 96 MHz clock), the angle advancing as fast as the mirror turns.
class ZirkEncoderModel : public UioModel
{
public:
    static constexpr std::uint32_t c_sampleTicks = 57600;
    static constexpr double c_clockHz = 96e6;
    static constexpr unsigned c_blockSamples = 64;

    static constexpr std::uint64_t c_fifoBase = 0xFF21C0E0;
    static constexpr std::uint64_t c_triggerBase = 0xFF21D000;
    static constexpr std::uint64_t c_adapterBase = 0xFF220000;
    static constexpr std::uint64_t c_calibrationBase = 0xFF200000;
    static constexpr std::uint64_t c_tableBase = 0xFF204000;
    static constexpr std::uint64_t c_pixmemBase = 0xFF222000;
    static constexpr std::uint64_t c_ad7276Base = 0xFF21C020;
    static constexpr std::uint64_t c_flashBase = 0xFF21C000;

    // Places the model's register windows and its UIO device on the board.
    static std::shared_ptr<ZirkEncoderModel> addTo(SimBoard& board, const std::string& uioPath = "/dev/uio1",
                                                   std::shared_ptr<const MotorControllerModel> motor = {});

    void attach(SimBoard& board, int masterFd) override;

    void queueBlock(std::uint32_t timeStamp, std::uint32_t angle, bool full = false);
    std::size_t queuedBlocks() const;
    void clearBlocks();
    void setFull(bool full);
    // Arming words the program wrote: 1 (enable) and 0 (disable).
    unsigned enables() const;
    unsigned disables() const;
    unsigned delivered() const;

    // A 32-bit register at a physical address inside one of the model's windows.
    std::uint32_t word(std::uint64_t physical) const;
    void setWord(std::uint64_t physical, std::uint32_t value);
    void setTimeStamp(std::uint64_t timeStamp);

private:
    struct Window;
    struct Block
    {
        std::uint32_t timeStamp;
        std::uint32_t angle;
        bool full;
    };

    using Clock = std::chrono::steady_clock;

    volatile std::uint32_t* at(std::uint64_t physical) const;
    void serve(int masterFd, const std::atomic<bool>& stop);
    void armed(int masterFd);
    // The interrupt of a block sampled on its own, when one is due; the poll's wait until then.
    int sampled(int masterFd);
    void deliver(int masterFd, const Block& block);

    std::shared_ptr<const MotorControllerModel> m_motor;
    // Sampling on its own: an interrupt armed with nothing queued waits for the next block.
    bool m_waiting = false;
    bool m_sampling = false;
    Clock::time_point m_due;
    std::uint32_t m_sampleTime = 0;
    std::uint32_t m_angle = 1;
    std::map<std::uint64_t, std::shared_ptr<Window>> m_windows;
    mutable std::mutex m_mutex;
    std::deque<Block> m_blocks;
    unsigned m_enables = 0;
    unsigned m_disables = 0;
    unsigned m_delivered = 0;
};

} // namespace tavdevsim
