#pragma once

#include "tavdevsim/SepSlave.h"
#include "tavdevsim/TimingModuleModel.h"

#include <atomic>
#include <chrono>
#include <memory>

namespace tavdevsim {

// The slow-axis microcontroller as a SEP slave (bus 1, 0x65): one event 100 per tick (angle and aux as
// doubles, the tick counter as a byte, a status word; little-endian) and an answer to command 106. It
// has no pacing line: its host polls.
class SlowAxisMcuModel : public SepSlave
{
public:
    static constexpr int c_bus = 1;
    static constexpr std::uint8_t c_address = 0x65;
    static constexpr unsigned short c_angleEvent = 100;
    static constexpr unsigned short c_initCcdTap = 106;
    static constexpr double c_angleStep = 0.001;

    SlowAxisMcuModel();

    // Queues the event of the next tick.
    void tick();
    // The next tick's counter advances by this many more (lost samples).
    void skipTicks(unsigned count);
    // The next event carries only this many payload bytes.
    void shortenNextEvent(std::size_t bytes);
    // Command 106 unanswered.
    void silence(bool on) { m_silent.store(on); }
    unsigned initCcdTaps() const { return m_initCcdTaps.load(); }
    unsigned events() const { return m_events.load(); }

    // The angle the model sends with a tick counter value.
    static double angleOf(unsigned sequence) { return sequence * c_angleStep; }

private:
    std::mutex m_tickMutex;
    unsigned m_sequence = 0;
    unsigned m_skip = 0;
    std::size_t m_shortEvent = 0;
    std::atomic<bool> m_silent{false};
    std::atomic<unsigned> m_initCcdTaps{0};
    std::atomic<unsigned> m_events{0};
};

// Both slow-axis devices on the board, the microcontroller ticked by the timing module.
struct SlowAxisModels
{
    std::shared_ptr<SlowAxisMcuModel> mcu;
    std::shared_ptr<TimingModuleModel> timing;
};
SlowAxisModels placeSlowAxis(SimBoard& board, std::chrono::milliseconds interval);

} // namespace tavdevsim
