/*
 * Gives the board a register page and an interrupt device that share one model. A thread on the
 * page side keeps the slope register in step with the motor, and a thread on the device side
 * counts the enable words the program writes. fire sends the interrupt count the other way, down
 * the same pty.
 */
#include "tavdevsim/NimbraTriggerModel.h"

#include "tavdevsim/SimBoard.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace tavdevsim {

namespace {

constexpr double c_tickRate = 50000000.0;
constexpr double c_coeffScale = 4294967295.0;
// How often the block's speed measurement is brought up to date.
constexpr auto c_measureInterval = std::chrono::milliseconds(2);

} // namespace

std::shared_ptr<NimbraTriggerModel>
NimbraTriggerModel::placeOn(SimBoard& board, std::shared_ptr<const MotorControllerModel> motor)
{
    auto model = std::make_shared<NimbraTriggerModel>();
    // Set before the window is added, because attach starts the measuring thread only if it finds
    // a motor.
    model->m_motor = std::move(motor);
    board.addMemoryWindow(c_page, 0x1000, model);
    board.addUio(c_uioPath, model);
    return model;
}

std::uint32_t NimbraTriggerModel::slopeWordOf(double hz)
{
    // The fraction is cut before the shift, so the low two bits stay zero: 64.6 Hz gives 5549,
    // stored as 22196.
    return static_cast<std::uint32_t>(hz * c_coeffScale / c_tickRate) << 2;
}

void NimbraTriggerModel::attach(SimBoard& board, volatile std::uint8_t* window, std::size_t)
{
    m_window = window;
    if (m_motor) {
        board.startThread([this](const std::atomic<bool>& stop) { measureSpeed(stop); });
    }
}

void NimbraTriggerModel::measureSpeed(const std::atomic<bool>& stop)
{
    while (!stop.load()) {
        setWord(c_currentSlope, slopeWordOf(m_motor->rotationHz()));
        std::this_thread::sleep_for(c_measureInterval);
    }
}

void NimbraTriggerModel::attach(SimBoard& board, int masterFd)
{
    m_master = masterFd;
    board.startThread([this](const std::atomic<bool>& stop) {
        while (!stop.load()) {
            pollfd entry{m_master, POLLIN, 0};
            // The 10 ms limit lets the loop see the stop flag when the program writes nothing.
            if (::poll(&entry, 1, 10) <= 0 || !(entry.revents & POLLIN)) {
                continue;
            }
            std::uint32_t word = 0;
            if (::read(m_master, &word, sizeof word) == sizeof word && word == 1) {
                std::lock_guard<std::mutex> hold(m_mutex);
                ++m_unmasks;
            }
        }
    });
}

void NimbraTriggerModel::fire()
{
    // Held over the write too, so counts reach the pty in rising order, starting at 1.
    std::lock_guard<std::mutex> hold(m_mutex);
    ++m_count;
    (void)!::write(m_master, &m_count, sizeof m_count);
}

unsigned NimbraTriggerModel::unmasks() const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_unmasks;
}

std::uint32_t NimbraTriggerModel::word(unsigned offset) const
{
    return *reinterpret_cast<volatile std::uint32_t*>(m_window + offset);
}

void NimbraTriggerModel::setWord(unsigned offset, std::uint32_t value)
{
    *reinterpret_cast<volatile std::uint32_t*>(m_window + offset) = value;
}

} // namespace tavdevsim
