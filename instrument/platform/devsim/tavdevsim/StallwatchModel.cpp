/*
 * Works out the lock status at the moment of each read from how long the motor controller has been
 * running, so it needs no thread or timer. One mutex guards the settings and the threshold that
 * the control requests exchange. Failures are returned as negative errno values.
 */
#include "tavdevsim/StallwatchModel.h"

#include <cerrno>
#include <cstring>

namespace tavdevsim {

namespace {

constexpr std::uint32_t c_maxSpeedThreshold = 7;

} // namespace

StallwatchModel::StallwatchModel(std::shared_ptr<const MotorControllerModel> controller,
                                 std::chrono::milliseconds lockDelay)
    : m_controller(std::move(controller)), m_lockDelay(lockDelay)
{
}

// Takes no lock itself: read() calls it with m_mutex held.
std::uint32_t StallwatchModel::status() const
{
    if (m_forced) {
        return *m_forced;
    }
    const auto since = m_controller->runningSince();
    if (!since) {
        return 0;
    }
    // With a delay of 50 ms, a read 30 ms after the start gives 1 and one at 50 ms gives 2.
    return MotorControllerModel::Clock::now() - *since >= m_lockDelay ? 2 : 1;
}

ssize_t StallwatchModel::read(void* buffer, std::size_t count)
{
    std::uint32_t value = 0;
    if (count < sizeof(value)) {
        return -EINVAL;
    }
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        value = status();
    }
    std::memcpy(buffer, &value, sizeof(value));
    return sizeof(value);
}

int StallwatchModel::ioctl(unsigned long request, unsigned long argument)
{
    auto* value = reinterpret_cast<std::uint32_t*>(argument);
    std::lock_guard<std::mutex> hold(m_mutex);
    // Checked first, so an unknown request gives EINVAL even with a null argument or while
    // requests are made to fail.
    if (request != c_getSpeedThreshold && request != c_setSpeedThreshold) {
        return -EINVAL;
    }
    if (value == nullptr) {
        return -EFAULT;
    }
    if (m_failRequests) {
        return -EIO;
    }
    if (request == c_getSpeedThreshold) {
        *value = m_speedThreshold;
        return 0;
    }
    // A value of 8 or more is refused and the stored threshold stays as it was.
    if (*value > c_maxSpeedThreshold) {
        return -EINVAL;
    }
    m_speedThreshold = *value;
    return 0;
}

void StallwatchModel::setLockDelay(std::chrono::milliseconds delay)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    m_lockDelay = delay;
}

void StallwatchModel::forceStatus(std::optional<std::uint32_t> status)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    m_forced = status;
}

void StallwatchModel::failRequests(bool fail)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    m_failRequests = fail;
}

std::uint32_t StallwatchModel::speedThreshold() const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_speedThreshold;
}

} // namespace tavdevsim
