/*
 * Polls two status words in the mapped window from a board thread and takes an all-ones word as a
 * clear. One mutex covers each polling pass and the calls that inject or query. The window arrives
 * with attach, so that must come before inject and status.
 */
#include "tavdevsim/EdmBlockModel.h"

#include "tavdevsim/SimBoard.h"

#include <chrono>
#include <thread>

namespace tavdevsim {

void EdmBlockModel::attach(SimBoard& board, volatile std::uint8_t* window, std::size_t)
{
    m_window = window;
    board.startThread([this](const std::atomic<bool>& stop) {
        while (!stop.load()) {
            {
                std::lock_guard<std::mutex> hold(m_mutex);
                for (int channel = 1; channel <= 2; ++channel) {
                    if (*statusWord(channel) == 0xFFFFFFFFu) {
                        ++m_clears[channel - 1];
                        m_status[channel - 1] = 0;
                        *statusWord(channel) = 0;
                    }
                }
            }
            // The pause lies outside the lock's scope, so inject and the queries can get in
            // between passes.
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
}

volatile std::uint32_t* EdmBlockModel::statusWord(int channel) const
{
    return reinterpret_cast<volatile std::uint32_t*>(m_window + (channel == 1 ? 0x50 : 0x90));
}

void EdmBlockModel::inject(int channel, std::uint32_t bits)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    // Bits accumulate until a clear: 0x1 followed by 0x4 leaves 0x5.
    m_status[channel - 1] |= bits;
    *statusWord(channel) = m_status[channel - 1];
}

unsigned EdmBlockModel::clears(int channel) const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_clears[channel - 1];
}

std::uint32_t EdmBlockModel::status(int channel) const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return *statusWord(channel);
}

} // namespace tavdevsim
