#pragma once

#include "gpio/Gpio.h"
#include "tavrinosep/Activator.h"

#include <atomic>

namespace tgx::tavrinosep {

// Activates on an edge of a GPIO line (or at once while it is high). A line whose value cannot be read
// activates every 30 ms instead, so the host falls back to polling.
class GpioActivator : public Activator
{
public:
    static constexpr int c_edgeWaitMs = 200;
    static constexpr int c_unreadablePollMs = 30;

    GpioActivator(TavrinoLogger& logger, unsigned short gpioNumber, Gpio::Edge edge);
    ~GpioActivator() override;

    bool waitForActivation() override;
    void cancel() override;

private:
    std::atomic<bool> m_cancelled{false};
    Gpio m_gpio;
};

} // namespace tgx::tavrinosep
