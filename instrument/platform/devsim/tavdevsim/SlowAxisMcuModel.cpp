/*
 * Builds the slow axis's angle events and puts them in the SEP slave's event queue, one per tick.
 * Requests to skip ticks or to shorten an event are kept under the tick mutex until the next tick
 * uses them up. placeSlowAxis() joins the two models, so that the timing module's ticks drive
 * tick().
 */
#include "tavdevsim/SlowAxisMcuModel.h"

#include "tavdevsim/SimBoard.h"

#include <cstring>

namespace tavdevsim {

namespace {

// A line no other device of the board uses: the slave framer wants one.
constexpr unsigned c_unusedLine = 0;

void putLittleEndian(std::vector<std::uint8_t>& out, const void* value, std::size_t size)
{
    const auto* bytes = static_cast<const std::uint8_t*>(value);
    out.insert(out.end(), bytes, bytes + size);
}

} // namespace

SlowAxisMcuModel::SlowAxisMcuModel() : SepSlave(c_unusedLine)
{
    onCommand(c_initCcdTap, [this](const Message&, std::vector<std::uint8_t>&) {
        if (m_silent.load()) {
            return false;
        }
        ++m_initCcdTaps;
        return true;
    });
}

void SlowAxisMcuModel::tick()
{
    std::vector<std::uint8_t> payload;
    {
        std::lock_guard<std::mutex> hold(m_tickMutex);
        // With 2 ticks skipped, a sequence of 5 goes to 8: the counter byte jumps from 5 to 8 and
        // the angle from 0.005 to 0.008.
        m_sequence += 1 + m_skip;
        m_skip = 0;
        const double angle = angleOf(m_sequence);
        const double aux = -angle;
        const std::uint8_t tickByte = static_cast<std::uint8_t>(m_sequence);
        const std::int32_t status = 0;
        putLittleEndian(payload, &angle, sizeof angle);
        putLittleEndian(payload, &aux, sizeof aux);
        payload.push_back(tickByte);
        putLittleEndian(payload, &status, sizeof status);
        if (m_shortEvent > 0) {
            // A full payload has 8 + 8 + 1 + 4 = 21 bytes; the minimum keeps a larger request from
            // padding it with zeros.
            payload.resize(std::min(payload.size(), m_shortEvent));
            m_shortEvent = 0;
        }
    }
    if (queueEvent(c_angleEvent, payload)) {
        ++m_events;
    }
}

void SlowAxisMcuModel::skipTicks(unsigned count)
{
    std::lock_guard<std::mutex> hold(m_tickMutex);
    m_skip += count;
}

void SlowAxisMcuModel::shortenNextEvent(std::size_t bytes)
{
    std::lock_guard<std::mutex> hold(m_tickMutex);
    m_shortEvent = bytes;
}

SlowAxisModels placeSlowAxis(SimBoard& board, std::chrono::milliseconds interval)
{
    SlowAxisModels models{std::make_shared<SlowAxisMcuModel>(),
                          std::make_shared<TimingModuleModel>(interval)};
    board.addI2cSlave(SlowAxisMcuModel::c_bus, SlowAxisMcuModel::c_address, models.mcu);
    // Set before the timing module is placed, so that its first tick already finds the listener.
    models.timing->setTickListener([mcu = models.mcu] { mcu->tick(); });
    TimingModuleModel::place(board, models.timing);
    return models;
}

} // namespace tavdevsim
