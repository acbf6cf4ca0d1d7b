#include "tavdevsim/ZirkEncoderModel.h"

#include "tavdevsim/SimBoard.h"

#include <poll.h>
#include <unistd.h>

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

} // namespace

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

std::shared_ptr<ZirkEncoderModel> ZirkEncoderModel::addTo(SimBoard& board, const std::string& uioPath)
{
    auto model = std::make_shared<ZirkEncoderModel>();
    const std::pair<std::uint64_t, std::size_t> windows[] = {
        {c_fifoBase, 0x20},     {c_triggerBase, 0x30}, {c_adapterBase, 0x14}, {c_calibrationBase, 0x30},
        {c_tableBase, 512 * 4}, {c_pixmemBase, 4096},  {c_ad7276Base, 4},     {c_flashBase, 4},
    };
    for (const auto& [start, size] : windows) {
        auto window = std::make_shared<Window>();
        board.addMemoryWindow(start, size, window);
        model->m_windows[start] = window;
    }
    model->setWord(c_fifoBase + c_fifoStatus, c_resetDone);
    board.addUio(uioPath, model);
    return model;
}

void ZirkEncoderModel::attach(SimBoard& board, int masterFd)
{
    board.startThread([this, masterFd](const std::atomic<bool>& stop) { serve(masterFd, stop); });
}

void ZirkEncoderModel::serve(int masterFd, const std::atomic<bool>& stop)
{
    std::uint8_t pending[4];
    std::size_t have = 0;
    while (!stop.load()) {
        pollfd entry{masterFd, POLLIN, 0};
        if (::poll(&entry, 1, c_pollMs) <= 0 || !(entry.revents & POLLIN)) {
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
        if (value == 0) {
            std::lock_guard<std::mutex> hold(m_mutex);
            ++m_disables;
        } else {
            armed(masterFd);
        }
    }
}

void ZirkEncoderModel::armed(int masterFd)
{
    std::uint32_t count = 0;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        ++m_enables;
        if (m_blocks.empty()) {
            return;
        }
        const Block block = m_blocks.front();
        m_blocks.pop_front();
        *at(c_fifoBase + c_fifoData0) = block.timeStamp;
        *at(c_fifoBase + c_fifoData1) = block.angle;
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
        if (physical >= start && physical + 4 <= start + window->size) {
            return reinterpret_cast<volatile std::uint32_t*>(window->base + (physical - start));
        }
    }
    throw std::out_of_range("encoder model: no register at this address");
}

void ZirkEncoderModel::queueBlock(std::uint32_t timeStamp, std::uint32_t angle, bool full)
{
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
    setWord(c_triggerBase + 0x28, static_cast<std::uint32_t>(timeStamp & 0xFFFFFFFFu));
    setWord(c_triggerBase + 0x2C, static_cast<std::uint32_t>(timeStamp >> 32));
}

} // namespace tavdevsim
