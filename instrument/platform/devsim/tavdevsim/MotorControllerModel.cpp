/*
 * Plays an SPI motor chip's register file: transfer decodes a three-byte frame into a register
 * read or write, and both bus writes and setRegister go through store. Storing the speed register
 * also keeps the moment the motor began to run, and rotationHz turns that same register into a
 * speed. One mutex guards the state, so another thread can measure the speed while frames are
 * exchanged.
 */
#include "tavdevsim/MotorControllerModel.h"

#include <cerrno>
#include <cstring>

namespace tavdevsim {

namespace {

constexpr std::size_t c_frame = 3;
constexpr std::uint8_t c_readBit = 0x80;
// Only the low 12 bits are speed; the upper four are stored and read back but count neither as
// running nor as speed.
constexpr std::uint16_t c_speedMask = 0x0FFF;

// The mirror's speed in Hz at speed-register values, as the motor answers them.
struct ResponsePoint
{
    double ticks;
    double hz;
};
// Ticks must rise strictly, since rotationHz divides by the gap between neighbours and holds the
// last speed beyond the table.
constexpr ResponsePoint c_response[] = {
    {0, 0},      {100, 0.5},   {150, 2.5},   {200, 5.7},   {300, 13.2},
    {400, 20.0}, {500, 27.0},  {600, 34.3},  {700, 41.7},  {800, 49.3},
    {900, 57.0}, {1000, 64.6}, {1200, 79.8}, {1400, 95.3}, {1500, 102.5},
};

} // namespace

int MotorControllerModel::transfer(const std::uint8_t* transmit, std::uint8_t* receive, std::size_t length,
                                   std::uint32_t speedHz)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    m_lastSpeedHz = speedHz;
    // Tested before the length, so a disconnected chip answers a frame of any size with success
    // and logs no write.
    if (m_disconnected) {
        std::memset(receive, 0xFF, length);
        return static_cast<int>(length);
    }
    if (length != c_frame) {
        return -EINVAL;
    }
    const std::uint8_t address = transmit[0] & static_cast<std::uint8_t>(~c_readBit);
    receive[0] = 0;
    if (transmit[0] & c_readBit) {
        receive[1] = static_cast<std::uint8_t>(m_registers[address] >> 8);
        receive[2] = static_cast<std::uint8_t>(m_registers[address] & 0xFF);
    } else {
        receive[1] = 0;
        receive[2] = 0;
        // High byte first: 0x0B 0x13 0xE8 stores 0x13E8, whose speed part 0x3E8 is 1000 ticks, or
        // 64.6 Hz.
        const auto value = static_cast<std::uint16_t>((transmit[1] << 8) | transmit[2]);
        m_writes.emplace_back(address, value);
        store(address, value);
    }
    return static_cast<int>(length);
}

void MotorControllerModel::store(std::uint8_t address, std::uint16_t value)
{
    m_registers[address] = value;
    if (address != c_speedRegister) {
        return;
    }
    // Going from 500 to 800 ticks keeps the first start time; only a stop clears it.
    if ((value & c_speedMask) == 0) {
        m_runningSince.reset();
    } else if (!m_runningSince) {
        m_runningSince = Clock::now();
    }
}

void MotorControllerModel::setDisconnected(bool disconnected)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    m_disconnected = disconnected;
}

std::uint16_t MotorControllerModel::registerValue(std::uint8_t address) const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_registers[address & 0x7F];
}

void MotorControllerModel::setRegister(std::uint8_t address, std::uint16_t value)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    store(address & 0x7F, value);
}

std::vector<MotorControllerModel::Write> MotorControllerModel::writes() const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_writes;
}

void MotorControllerModel::clearWrites()
{
    std::lock_guard<std::mutex> hold(m_mutex);
    m_writes.clear();
}

std::optional<MotorControllerModel::Clock::time_point> MotorControllerModel::runningSince() const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_runningSince;
}

double MotorControllerModel::rotationHz() const
{
    // registerValue takes the mutex itself, so it must not be held here.
    const double ticks = registerValue(c_speedRegister) & c_speedMask;
    const std::size_t points = sizeof c_response / sizeof c_response[0];
    if (ticks >= c_response[points - 1].ticks) {
        return c_response[points - 1].hz;
    }
    for (std::size_t i = 1; i < points; ++i) {
        // 250 ticks lies halfway from 200 to 300: 5.7 + 0.5 * 7.5 = 9.45 Hz.
        if (ticks <= c_response[i].ticks) {
            const ResponsePoint& a = c_response[i - 1];
            const ResponsePoint& b = c_response[i];
            return a.hz + (ticks - a.ticks) / (b.ticks - a.ticks) * (b.hz - a.hz);
        }
    }
    return 0;
}

std::uint32_t MotorControllerModel::lastSpeedHz() const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_lastSpeedHz;
}

} // namespace tavdevsim
