#pragma once

#include "slowaxisangle/SlowAngleBase.h"

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace tgx {
class TavrinoLogger;
}

namespace tgx::slowaxisangle {

// One angle measurement as the slow-axis microcontroller sends it (the payload of event 100).
struct MCUSample
{
    double angle = 0.0;
    double aux = 0.0;
    std::uint8_t tick = 0;
    std::int32_t status = 0;
};

// The timing module's time stamp of one tick.
struct TimestampSample
{
    std::uint64_t timestamp = 0;
    std::uint8_t valid = 0;
};

// Pairs the microcontroller's samples with the timing module's time stamps, oldest with oldest, and
// hands each pair to the callback (outside the lock, on the thread that fed the microcontroller sample).
// A lost sample, a lost tick or an overflowing queue puts it into its error state until reset().
class SampleTimestampCombinator
{
public:
    using Callback = std::function<void(SlowAngleBase::Sample const&)>;
    enum class State { NotLocked = 0, Locked = 1, Error = 2 };
    enum Error {
        NoError = 0,
        McuQueueOverflow = 1,
        TimestampQueueOverflow = 2,
        McuStepTooBig = 3,
        TimestampStepTooBig = 4,
        TimestampUnaligned = 5,
    };
    static constexpr unsigned c_queueSize = 20;
    static constexpr std::int32_t c_fillerStatus = 9435;

    SampleTimestampCombinator(std::uint64_t period, TavrinoLogger& logger, Callback callback);

    void feedTimestamp(TimestampSample const& sample);
    void feedMCUSample(MCUSample const& sample);
    // Pairs what both queues hold; throws std::logic_error in the error state.
    void combine();
    // The pair combine() would make of these two, without changing any state.
    void combinePair(SlowAngleBase::Sample& out, MCUSample const& mcu, TimestampSample const& timestamp);
    void reset();
    State getState() const;
    bool isLocked() const;
    void setError(Error code);
    void printState() const {}

    // For inspection: the stored error code, the counters and the queue fill levels.
    Error getErrorCode() const;
    int getLargeSteps() const;
    int getNonWholePeriods() const;
    unsigned queuedTimestamps() const;
    unsigned queuedMCUSamples() const;

    // The code's text; "unknown error (%d)" for an unlisted code.
    static std::string errorText(int code);

private:
    template <typename T> struct Ring
    {
        std::array<T, c_queueSize> slots{};
        unsigned read = 0;
        unsigned write = c_queueSize - 1;
        unsigned count = 0;
        bool full() const { return count >= c_queueSize; }
        void push(const T& value)
        {
            write = (write + 1) % c_queueSize;
            slots[write] = value;
            ++count;
        }
        const T& oldest() const { return slots[read]; }
        const T& newest() const { return slots[write]; }
        void pop()
        {
            read = (read + 1) % c_queueSize;
            --count;
        }
    };

    void setErrorLocked(Error code);
    void pairLocked(SlowAngleBase::Sample& out, MCUSample const& mcu, TimestampSample const& timestamp,
                    bool logging) const;
    // Pairs while both queues hold a sample and no error is set.
    void combineQueued();

    mutable std::mutex m_mutex;
    const std::uint64_t m_period;
    TavrinoLogger& m_logger;
    Callback m_callback;
    State m_state = State::NotLocked;
    Error m_error = NoError;
    int m_largeSteps = 0;
    int m_nonWholePeriods = 0;
    std::uint32_t m_extendedTickCount = 0x80000000u;
    std::uint64_t m_lastTimestamp = 0x8000000000000000ull;
    Ring<TimestampSample> m_timestamps;
    Ring<MCUSample> m_mcuSamples;
};

} // namespace tgx::slowaxisangle
