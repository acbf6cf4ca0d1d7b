/*
 * Advances a simulated time stamp in the register window and reports ticks through a pty. With an
 * interval, a board thread paces the ticks and lets one pass only after an enable word has come
 * in; tick() then uses up that enable and writes the interrupt count. Registers are accessed
 * atomically because the program works on the same memory, while the mutex guards the model's own
 * state. The tick listener runs last, outside the mutex.
 */
#include "tavdevsim/TimingModuleModel.h"

#include "tavdevsim/SimBoard.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>

namespace tavdevsim {

namespace {

constexpr std::size_t c_control = 0;
constexpr std::size_t c_status = 4;
constexpr std::size_t c_period = 16;
constexpr std::size_t c_timestampLow = 32;
constexpr std::size_t c_timestampHigh = 36;
constexpr std::uint32_t c_runBits = 0x1010;
constexpr std::uint32_t c_irqFlag = 0x1000;
// How often a model without an interval looks at its pty.
constexpr int c_idlePollMs = 20;
// How long a tick told by the test waits for the program's enable word.
constexpr int c_enableWaitMs = 200;

} // namespace

TimingModuleModel::TimingModuleModel(std::chrono::milliseconds interval) : m_interval(interval) {}

void TimingModuleModel::place(SimBoard& board, const std::shared_ptr<TimingModuleModel>& model)
{
    board.addMemoryWindow(c_address, c_size, model);
    board.addUio("/dev/uio-timing_module", model);
}

void TimingModuleModel::attach(SimBoard&, volatile std::uint8_t* window, std::size_t)
{
    m_window = window;
}

void TimingModuleModel::attach(SimBoard& board, int masterFd)
{
    m_master = masterFd;
    board.startThread([this](const std::atomic<bool>& stop) {
        auto next = std::chrono::steady_clock::now() + m_interval;
        while (!stop.load()) {
            const auto now = std::chrono::steady_clock::now();
            int waitMs = c_idlePollMs;
            if (m_interval.count() > 0) {
                // A tick waits for the program to re-enable the interrupt, so a program that lags slows the
                // simulated clock instead of losing ticks.
                if (now >= next && ready()) {
                    // Either bit is enough: 0x1000 or 0x0010 alone counts as running. When
                    // stopped, the due time still moves on but the enable is kept.
                    if ((control() & c_runBits) != 0) {
                        tick();
                    }
                    // With an interval of 10 ms, a tick due at 100 and made at 135 puts the next
                    // one at 135, not 110, so a long delay is not made up by a burst.
                    next = std::max(next + m_interval, now);
                    continue;
                }
                // The cast drops the fraction, so one is added: with 3.4 ms left the poll waits 4
                // ms instead of waking too early at 3.
                waitMs = static_cast<int>(
                             std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count()) +
                         1;
            }
            pollfd input{m_master, POLLIN, 0};
            if (::poll(&input, 1, waitMs) > 0) {
                std::lock_guard<std::mutex> hold(m_mutex);
                drainEnables();
            }
        }
    });
}

bool TimingModuleModel::ready()
{
    // Reads the waiting enable words first, so one written since the last round counts at once.
    std::lock_guard<std::mutex> hold(m_mutex);
    drainEnables();
    return m_unmasked;
}

void TimingModuleModel::setTickListener(std::function<void()> listener)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    m_listener = std::move(listener);
}

std::uint32_t TimingModuleModel::load(std::size_t offset) const
{
    // Until the window is attached, registers read as 0 and store() drops what it is given.
    if (m_window == nullptr) {
        return 0;
    }
    return __atomic_load_n(reinterpret_cast<volatile std::uint32_t*>(m_window + offset), __ATOMIC_SEQ_CST);
}

void TimingModuleModel::store(std::size_t offset, std::uint32_t value)
{
    if (m_window != nullptr) {
        __atomic_store_n(reinterpret_cast<volatile std::uint32_t*>(m_window + offset), value,
                         __ATOMIC_SEQ_CST);
    }
}

std::uint32_t TimingModuleModel::control() const
{
    return load(c_control);
}

std::uint32_t TimingModuleModel::status() const
{
    return load(c_status);
}

std::uint32_t TimingModuleModel::periodRegister() const
{
    return load(c_period);
}

std::uint64_t TimingModuleModel::timestamp() const
{
    return (static_cast<std::uint64_t>(load(c_timestampHigh)) << 32) | load(c_timestampLow);
}

void TimingModuleModel::setStatus(std::uint32_t value)
{
    store(c_status, value);
}

void TimingModuleModel::addPeriods(unsigned periods)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    m_extraPeriods += periods;
}

void TimingModuleModel::tick()
{
    std::function<void()> listener;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        drainEnables();
        // A pty passes bytes on asynchronously: a tick the test makes waits for an enable just written.
        pollfd input{m_master, POLLIN, 0};
        // Only a model without an interval waits here; with one, the thread calls tick() after
        // ready() has seen the enable.
        if (!m_unmasked && m_interval.count() == 0 && m_master >= 0 &&
            ::poll(&input, 1, c_enableWaitMs) > 0) {
            drainEnables();
        }
        // A period register of 999 gives 2 x 1000 = 2000 per tick, or 4000 with one extra period.
        // Widening before the addition keeps 0xffffffff from wrapping to 0.
        const std::uint64_t period = 2 * (static_cast<std::uint64_t>(periodRegister()) + 1);
        const std::uint64_t next = timestamp() + period * (1 + m_extraPeriods);
        m_extraPeriods = 0;
        store(c_timestampLow, static_cast<std::uint32_t>(next));
        store(c_timestampHigh, static_cast<std::uint32_t>(next >> 32));
        // The time stamp and the flag are stored before the count is written, so a program woken
        // by the interrupt finds them in place.
        store(c_status, status() | c_irqFlag);
        if (m_unmasked) {
            m_unmasked = false;
            writeCount();
        }
        // Copied so that it can run after the mutex is released: a listener that calls
        // addPeriods() or setTickListener() would otherwise block on itself.
        listener = m_listener;
    }
    ++m_ticks;
    if (listener) {
        listener();
    }
}

void TimingModuleModel::interruptOnly()
{
    std::lock_guard<std::mutex> hold(m_mutex);
    writeCount();
}

void TimingModuleModel::writeCount()
{
    ++m_count;
    if (m_master >= 0) {
        const ssize_t written = ::write(m_master, &m_count, sizeof m_count);
        (void)written;
    }
}

void TimingModuleModel::drainEnables()
{
    // The caller holds m_mutex. Enables do not add up: 12 bytes count as 3 unmasks but allow a
    // single interrupt.
    pollfd input{m_master, POLLIN, 0};
    while (m_master >= 0 && ::poll(&input, 1, 0) > 0 && (input.revents & POLLIN) != 0) {
        std::uint8_t words[256];
        const ssize_t got = ::read(m_master, words, sizeof words);
        if (got <= 0) {
            return;
        }
        m_unmasks += static_cast<unsigned>(got) / 4;
        m_unmasked = true;
    }
}

} // namespace tavdevsim
