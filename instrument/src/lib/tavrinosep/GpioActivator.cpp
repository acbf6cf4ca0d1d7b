/*
 * Blocks the caller until a GPIO input reads 1, an edge arrives or cancel is called. An unreadable
 * pin leads to a timed pause that still reports an activation, so the polling goes on at that
 * pace.
 */
#include "tavrinosep/GpioActivator.h"

#include <chrono>
#include <thread>

namespace tgx::tavrinosep {

GpioActivator::GpioActivator(TavrinoLogger& logger, unsigned short gpioNumber, Gpio::Edge edge)
    : m_gpio(gpioNumber, Gpio::Input, edge, logger)
{
}

GpioActivator::~GpioActivator() = default;

bool GpioActivator::waitForActivation()
{
    if (m_cancelled.load()) {
        return false;
    }
    const int value = m_gpio.readValue();
    if (value < 0) {
        // Sleep in small steps so that a cancel is still seen quickly.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(c_unreadablePollMs);
        while (std::chrono::steady_clock::now() < until) {
            if (m_cancelled.load()) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return !m_cancelled.load();
    }
    if (value == 1) {
        return true;
    }
    for (;;) {
        if (m_cancelled.load()) {
            return false;
        }
        // The edge wait runs in rounds of c_edgeWaitMs, because cancel only sets a flag and wakes
        // nothing.
        if (m_gpio.waitIrq(c_edgeWaitMs, false)) {
            return true;
        }
    }
}

void GpioActivator::cancel()
{
    m_cancelled.store(true);
}

} // namespace tgx::tavrinosep
