/*
 * Pairs microcontroller samples with timestamps by position: the oldest of one queue goes with the
 * oldest of the other. Both feed methods check the step from the previous element before queuing;
 * feeding a sample also pairs what is ready, while feeding a timestamp only queues it. The first
 * pair moves the state from NotLocked to Locked, and an error stops both feeding and pairing until
 * reset(). One mutex guards queues, state and counters, and is released for each callback.
 */
#include "slowaxisangle/SampleTimestampCombinator.h"

#include "tavrinolog/TavrinoLogger.h"
#include "tavutil/Assertion.h"

#include <cstdio>
#include <stdexcept>

namespace tgx::slowaxisangle {

using Category = TavrinoLogger::Category;

SampleTimestampCombinator::SampleTimestampCombinator(std::uint64_t period, TavrinoLogger& logger,
                                                     Callback callback)
    : m_period(period), m_logger(logger), m_callback(std::move(callback))
{
}

std::string SampleTimestampCombinator::errorText(int code)
{
    switch (code) {
    case NoError:
        return "no error";
    case McuQueueOverflow:
        return "mcu queue overflow";
    case TimestampQueueOverflow:
        return "timestamp queue overflow";
    case McuStepTooBig:
        return "mcu step too big";
    case TimestampStepTooBig:
        return "timestamp step too big";
    case TimestampUnaligned:
        return "timestamp unaligned";
    default: {
        // The longest text, with -2147483648, takes 28 bytes including the terminator.
        char unknown[32];
        std::snprintf(unknown, sizeof unknown, "unknown error (%d)", code);
        return unknown;
    }
    }
}

void SampleTimestampCombinator::feedTimestamp(TimestampSample const& sample)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    if (m_state == State::Error) {
        return;
    }
    // A full queue takes nothing more: the error state says the pairing is lost.
    if (m_timestamps.full()) {
        m_logger.log(Category::ERROR, "feedTimestamp", "error: overflow");
        setErrorLocked(TimestampQueueOverflow);
        return;
    }
    bool check = true;
    std::uint64_t reference = 0;
    // The step is measured from the newest queued timestamp or, with the queue empty, from the
    // last one paired. Before the first pair there may be neither, and the timestamp is taken
    // unchecked.
    if (m_timestamps.count > 0) {
        reference = m_timestamps.newest().timestamp;
    } else if (m_state == State::Locked) {
        reference = m_lastTimestamp;
    } else {
        check = false;
    }
    if (check) {
        // With a period of 1000, a delta of 1000 passes silently, 1500 and 2000 are logged and
        // counted but still queued, and 2001 is an error. A timestamp older than the reference
        // wraps to a huge unsigned value and so ends as an error too.
        const std::uint64_t delta = sample.timestamp - reference;
        if (delta > m_period) {
            m_logger.log(Category::WARN, "feedTimestamp", "Outsized timestamp delta %lld",
                         static_cast<long long>(delta));
            ++m_largeSteps;
            // Counts only a remainder of exactly half a period: 1500 % 1000 is 500, so it counts,
            // while 2000 does not. The test for zero guards the modulo.
            if (m_period > 0 && delta % m_period == m_period / 2) {
                ++m_nonWholePeriods;
            }
            if (delta > 2 * m_period) {
                m_logger.log(Category::WARN, "feedTimestamp",
                             "base 0x%016llx tsdiff 0x%016llx stepfac %3.1f limit 0x%016llx",
                             static_cast<unsigned long long>(reference),
                             static_cast<unsigned long long>(delta),
                             static_cast<double>(delta) / static_cast<double>(m_period),
                             static_cast<unsigned long long>(2 * m_period));
                setErrorLocked(TimestampStepTooBig);
                return;
            }
        } else if (delta < m_period) {
            // A short step is only reported; the timestamp is queued all the same.
            m_logger.log(Category::WARN, "feedTimestamp", "Undersized timestamp delta %lld",
                         static_cast<long long>(delta));
        }
    }
    m_timestamps.push(sample);
}

void SampleTimestampCombinator::feedMCUSample(MCUSample const& sample)
{
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        if (m_state == State::Error) {
            return;
        }
        if (m_mcuSamples.full()) {
            setErrorLocked(McuQueueOverflow);
            return;
        }
        bool check = true;
        std::uint8_t base = 0;
        if (m_mcuSamples.count > 0) {
            base = m_mcuSamples.newest().tick;
        } else if (m_state == State::Locked) {
            // The low byte of the last extended count is the tick of the last paired sample.
            base = static_cast<std::uint8_t>(m_extendedTickCount & 0xFF);
        } else {
            check = false;
        }
        if (check) {
            // The cast keeps the step right across the wrap of the 8-bit tick: from 255 to 0 gives
            // 1. A repeated tick gives 0 and is refused like a step of 3 or more.
            const unsigned step = static_cast<std::uint8_t>(sample.tick - base);
            if (step != 1) {
                m_logger.log(Category::ERROR, "feedMCUSample", "base 0x%02x tickcountdiff 0x%02x", base,
                             step);
                if (step != 2) {
                    setErrorLocked(McuStepTooBig);
                    return;
                }
                // Filler and sample need two places, while the check above made sure of just one.
                if (m_mcuSamples.count + 2 > c_queueSize) {
                    setErrorLocked(McuQueueOverflow);
                    return;
                }
                // One missing tick is bridged: from 0x10 to 0x12, a filler with tick 0x11 goes in
                // first. Without it, the timestamp of the lost tick would pair with the next
                // sample and all later pairs would be off by one.
                MCUSample filler;
                filler.tick = static_cast<std::uint8_t>(base + 1);
                filler.status = c_fillerStatus;
                m_mcuSamples.push(filler);
            }
        }
        m_mcuSamples.push(sample);
    }
    // Called after the lock is released, because combineQueued() takes the same non-recursive
    // mutex. Going through combine() could throw if the other feeding thread has set an error in
    // between.
    combineQueued();
}

void SampleTimestampCombinator::combine()
{
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        // Asking for pairing in the error state is treated as a caller's mistake, whereas the feed
        // methods quietly ignore their input then.
        if (m_state == State::Error) {
            throw std::logic_error(assertion::shortText(
                "m_state != State::Error", "src/lib/slowaxisangle/SampleTimestampCombinator", 208));
        }
    }
    combineQueued();
}

void SampleTimestampCombinator::combineQueued()
{
    while (true) {
        SlowAngleBase::Sample out;
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            // The state may have turned to error on the other feeding thread meanwhile.
            if (m_state == State::Error || m_mcuSamples.count == 0 || m_timestamps.count == 0) {
                return;
            }
            // These refer to elements still in the queues, so the pops come last.
            const MCUSample& mcu = m_mcuSamples.oldest();
            const TimestampSample& timestamp = m_timestamps.oldest();
            pairLocked(out, mcu, timestamp, true);
            // Kept as the reference for the next step checks when the queues have run empty.
            m_extendedTickCount = out.tickCount;
            m_lastTimestamp = out.timestamp;
            // Changed only after pairLocked(), which must still see NotLocked to take the first
            // tick as it is.
            if (m_state == State::NotLocked) {
                m_state = State::Locked;
                m_logger.log(Category::TRACE, "combine", "lock: tickcount 0x%02x timestamp %llu",
                             out.tickCount, static_cast<unsigned long long>(out.timestamp));
            }
            m_mcuSamples.pop();
            m_timestamps.pop();
        }
        // Called without the mutex, so the callback may query this object and a slow one does not
        // hold up the feeding threads.
        m_callback(out);
    }
}

// Pairs the two given values against the current count but leaves queues, state and count as they
// are, and logs nothing.
void SampleTimestampCombinator::combinePair(SlowAngleBase::Sample& out, MCUSample const& mcu,
                                            TimestampSample const& timestamp)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    pairLocked(out, mcu, timestamp, false);
}

// The caller must hold m_mutex. Only out is written; storing the new count is left to the caller.
void SampleTimestampCombinator::pairLocked(SlowAngleBase::Sample& out, MCUSample const& mcu,
                                           TimestampSample const& timestamp, bool logging) const
{
    out.angle = mcu.angle;
    out.aux = mcu.aux;
    out.timestamp = timestamp.timestamp;
    // An invalid timestamp is marked by adding 0x10000, so status 3 becomes 0x10003.
    out.status = timestamp.valid ? mcu.status : mcu.status + 0x10000;
    const std::uint32_t next = m_extendedTickCount + 1;
    if (m_state != State::Locked) {
        if (logging) {
            m_logger.log(Category::TRACE, "combinePair", "New first tick count = %u", mcu.tick);
        }
        // The 8-bit tick is extended to 32 bits from here on: after count 0x1FF, a tick of 0
        // matches the low byte of 0x200 and gives 0x200.
        out.tickCount = mcu.tick;
    } else if (mcu.tick == static_cast<std::uint8_t>(next & 0xFF)) {
        out.tickCount = next;
    } else {
        if (logging) {
            m_logger.log(Category::ERROR, "combinePair",
                         "Got unexpected tick count = %u; it should be = %u. Will reset the extended tick "
                         "count to the new tick count",
                         mcu.tick, next & 0xFF);
        }
        // The count falls back to the bare tick: at 0x200, a tick of 5 instead of 1 gives 5.
        out.tickCount = mcu.tick;
    }
}

// Ends the error state and drops whatever was queued; period and callback stay.
void SampleTimestampCombinator::reset()
{
    std::lock_guard<std::mutex> hold(m_mutex);
    m_state = State::NotLocked;
    m_error = NoError;
    m_largeSteps = 0;
    m_nonWholePeriods = 0;
    // This value and the next are not used as references while NotLocked; the first pair
    // overwrites both.
    m_extendedTickCount = 0x80000000u;
    m_lastTimestamp = 0x8000000000000000ull;
    m_timestamps = Ring<TimestampSample>();
    m_mcuSamples = Ring<MCUSample>();
}

SampleTimestampCombinator::State SampleTimestampCombinator::getState() const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_state;
}

bool SampleTimestampCombinator::isLocked() const
{
    // getState() takes the mutex, so this must not be called with it held.
    return getState() == State::Locked;
}

void SampleTimestampCombinator::setError(Error code)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    setErrorLocked(code);
}

// The caller must hold m_mutex. The first error wins: later codes are ignored until reset(), so
// getErrorCode() names the original cause.
void SampleTimestampCombinator::setErrorLocked(Error code)
{
    if (m_state == State::Error) {
        return;
    }
    m_logger.log(Category::WARN, "setError", "%s, large steps %d, non whole periods %d",
                 errorText(code).c_str(), m_largeSteps, m_nonWholePeriods);
    m_error = code;
    m_state = State::Error;
}

SampleTimestampCombinator::Error SampleTimestampCombinator::getErrorCode() const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_error;
}

// Counts timestamp steps longer than one period since the last reset, including one that ended in
// an error.
int SampleTimestampCombinator::getLargeSteps() const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_largeSteps;
}

int SampleTimestampCombinator::getNonWholePeriods() const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_nonWholePeriods;
}

// A snapshot that another thread may outdate at once. An error leaves the queues as they were, so
// the count can stay above zero.
unsigned SampleTimestampCombinator::queuedTimestamps() const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_timestamps.count;
}

unsigned SampleTimestampCombinator::queuedMCUSamples() const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_mcuSamples.count;
}

} // namespace tgx::slowaxisangle
