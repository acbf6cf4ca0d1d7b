/*
 * Hands blocks of angle samples to the program through a register window and a pty. The model's
 * thread puts together 4-byte words from the pty; a non-zero one takes the next queued block or,
 * with a motor given, waits for a block the model samples by itself. Both paths end in deliver(),
 * which fills the FIFO registers before it writes the interrupt count. The queue, the counters and
 * the register accesses share m_mutex, which is not recursive, so it has to be released before
 * deliver() is called.
 */
#include "tavdevsim/ZirkEncoderModel.h"

#include "tavdevsim/SimBoard.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace tavdevsim {

namespace {

constexpr unsigned c_fifoData0 = 0x08;
constexpr unsigned c_fifoData1 = 0x0C;
constexpr unsigned c_fifoStatus = 0x10;
constexpr std::uint32_t c_resetDone = 1u << 0;
constexpr std::uint32_t c_fifoFull = 1u << 1;
constexpr int c_pollMs = 20;
constexpr std::uint32_t c_triggerRun = 1u << 5;

} // namespace

// Remembers where the board mapped one window. There is one object per window because attach() is
// not told which physical address it is for.
struct ZirkEncoderModel::Window : MemoryWindowModel
{
    void attach(SimBoard&, volatile std::uint8_t* window, std::size_t length) override
    {
        base = window;
        size = length;
    }
    volatile std::uint8_t* base = nullptr;
    std::size_t size = 0;
};

std::shared_ptr<ZirkEncoderModel> ZirkEncoderModel::addTo(SimBoard& board, const std::string& uioPath,
                                                          std::shared_ptr<const MotorControllerModel> motor)
{
    auto model = std::make_shared<ZirkEncoderModel>();
    model->m_motor = std::move(motor);
    const std::pair<std::uint64_t, std::size_t> windows[] = {
        {c_fifoBase, 0x20},     {c_triggerBase, 0x30}, {c_adapterBase, 0x14}, {c_calibrationBase, 0x30},
        {c_tableBase, 512 * 4}, {c_pixmemBase, 4096},  {c_ad7276Base, 4},     {c_flashBase, 4},
    };
    for (const auto& [start, size] : windows) {
        auto window = std::make_shared<Window>();
        board.addMemoryWindow(start, size, window);
        model->m_windows[start] = window;
    }
    // Has to come after the loop: a window that is not attached has size 0 and at() throws for it.
    // It comes before the UIO device is added, so the program finds the reset done at its first
    // look.
    model->setWord(c_fifoBase + c_fifoStatus, c_resetDone);
    board.addUio(uioPath, model);
    return model;
}

void ZirkEncoderModel::attach(SimBoard& board, int masterFd)
{
    // The thread uses a plain this, so the model has to live until the board has stopped its
    // threads.
    board.startThread([this, masterFd](const std::atomic<bool>& stop) { serve(masterFd, stop); });
}

void ZirkEncoderModel::serve(int masterFd, const std::atomic<bool>& stop)
{
    // The pty is a byte stream and may pass on a word in pieces. The bytes so far are kept across
    // rounds: after a read of 3, the next asks for 1.
    std::uint8_t pending[4];
    std::size_t have = 0;
    while (!stop.load()) {
        // Called in each round before the poll, so a due block goes out even when the program
        // writes nothing.
        const int waitMs = sampled(masterFd);
        pollfd entry{masterFd, POLLIN, 0};
        // A hang-up makes poll return at once without POLLIN; without the pause below the loop
        // would spin.
        if (::poll(&entry, 1, waitMs) <= 0 || !(entry.revents & POLLIN)) {
            if (entry.revents & (POLLHUP | POLLERR)) {
                // No program holds the device open: wait for the next one.
                ::poll(nullptr, 0, c_pollMs);
            }
            continue;
        }
        const ssize_t got = ::read(masterFd, pending + have, sizeof pending - have);
        if (got <= 0) {
            ::poll(nullptr, 0, c_pollMs);
            continue;
        }
        have += static_cast<std::size_t>(got);
        if (have < sizeof pending) {
            continue;
        }
        have = 0;
        std::uint32_t value;
        std::memcpy(&value, pending, sizeof value);
        // A zero withdraws an enable that still waits for a sampled block; queued blocks stay for
        // the next enable.
        if (value == 0) {
            std::lock_guard<std::mutex> hold(m_mutex);
            ++m_disables;
            m_waiting = false;
        } else {
            armed(masterFd);
        }
    }
}

void ZirkEncoderModel::armed(int masterFd)
{
    Block block{};
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        ++m_enables;
        // Without a motor, an enable that finds the queue empty is counted and then forgotten: a
        // block queued later needs another enable.
        if (m_blocks.empty()) {
            m_waiting = m_motor != nullptr;
            return;
        }
        block = m_blocks.front();
        m_blocks.pop_front();
    }
    deliver(masterFd, block);
}

int ZirkEncoderModel::sampled(int masterFd)
{
    if (!m_motor) {
        return c_pollMs;
    }
    // 64 x 57600 / 96 MHz makes 38.4 ms per block.
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(c_blockSamples * c_sampleTicks / c_clockHz));
    const double hz = m_motor->rotationHz();
    Block block{};
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        const auto now = Clock::now();
        if ((*at(c_triggerBase) & c_triggerRun) == 0) {
            // Stopping the trigger drops the schedule, so the first block after a restart is due
            // one full period later.
            m_sampling = false;
            return c_pollMs;
        }
        if (!m_sampling) {
            m_sampling = true;
            m_due = now + period;
        }
        if (!m_waiting || now < m_due) {
            // Rounded up by one and held between 1 and 20 ms: 38 ms left waits 20, so the stop
            // flag and the trigger are looked at often enough, and a due time already past waits
            // 1.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_due - now).count() + 1;
            return static_cast<int>(std::max<long long>(1, std::min<long long>(left, c_pollMs)));
        }
        // A load cannot pop the FIFO: the block reads as its first sample.
        block = Block{m_sampleTime, m_angle, false};
        // A full turn is 2^32. At 10 Hz a block covers 0.384 turns, a step of 1649267441; at 100
        // Hz it covers 3.84 turns and the mask below keeps the 0.84.
        const double turn = 4294967296.0 * hz * c_sampleTicks / c_clockHz * c_blockSamples;
        m_sampleTime += c_blockSamples * c_sampleTicks;
        m_angle += static_cast<std::uint32_t>(static_cast<std::uint64_t>(turn) & 0xFFFFFFFFu);
        // A sampled angle is never 0: a sum that wraps to exactly 0 becomes 1, the value the model
        // also starts with.
        m_angle = m_angle == 0 ? 1 : m_angle;
        // Armed late, the program gets the next block at once, but no burst of those it missed.
        m_due = std::max(m_due + period, now);
        // One enable gets one block; the next waits until the program arms again.
        m_waiting = false;
    }
    deliver(masterFd, block);
    return 1;
}

void ZirkEncoderModel::deliver(int masterFd, const Block& block)
{
    std::uint32_t count = 0;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        *at(c_fifoBase + c_fifoData0) = block.timeStamp;
        *at(c_fifoBase + c_fifoData1) = block.angle;
        // The bit is only set here. A later block without it leaves it set until setFull(false) or
        // another write to the register.
        if (block.full) {
            *at(c_fifoBase + c_fifoStatus) = *at(c_fifoBase + c_fifoStatus) | c_fifoFull;
        }
        count = ++m_delivered;
    }
    if (::write(masterFd, &count, sizeof count) != static_cast<ssize_t>(sizeof count)) {
        // The program closed its side; the block counts as delivered all the same.
        return;
    }
}

volatile std::uint32_t* ZirkEncoderModel::at(std::uint64_t physical) const
{
    for (const auto& [start, window] : m_windows) {
        // The whole word has to fit: in the FIFO window of 0x20 bytes, offset 0x1C is the last one
        // accepted.
        if (physical >= start && physical + 4 <= start + window->size) {
            return reinterpret_cast<volatile std::uint32_t*>(window->base + (physical - start));
        }
    }
    throw std::out_of_range("encoder model: no register at this address");
}

void ZirkEncoderModel::queueBlock(std::uint32_t timeStamp, std::uint32_t angle, bool full)
{
    // Queueing alone delivers nothing; the block goes out with the next enable word.
    std::lock_guard<std::mutex> hold(m_mutex);
    m_blocks.push_back({timeStamp, angle, full});
}

std::size_t ZirkEncoderModel::queuedBlocks() const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_blocks.size();
}

void ZirkEncoderModel::clearBlocks()
{
    std::lock_guard<std::mutex> hold(m_mutex);
    m_blocks.clear();
}

void ZirkEncoderModel::setFull(bool full)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    volatile std::uint32_t* status = at(c_fifoBase + c_fifoStatus);
    *status = full ? (*status | c_fifoFull) : (*status & ~c_fifoFull);
}

unsigned ZirkEncoderModel::enables() const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_enables;
}

unsigned ZirkEncoderModel::disables() const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_disables;
}

unsigned ZirkEncoderModel::delivered() const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_delivered;
}

std::uint32_t ZirkEncoderModel::word(std::uint64_t physical) const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return *at(physical);
}

void ZirkEncoderModel::setWord(std::uint64_t physical, std::uint32_t value)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    *at(physical) = value;
}

void ZirkEncoderModel::setTimeStamp(std::uint64_t timeStamp)
{
    // A value of 0x100000002 puts 2 at offset 0x28 and 1 at 0x2C.
    setWord(c_triggerBase + 0x28, static_cast<std::uint32_t>(timeStamp & 0xFFFFFFFFu));
    setWord(c_triggerBase + 0x2C, static_cast<std::uint32_t>(timeStamp >> 32));
}

} // namespace tavdevsim
