#pragma once

#include "TestRoutines.h"

#include "edm/Edm.h"
#include "edm/EdmMcu.h"
#include "edm/SepHandler.h"
#include "fastaxismotor/FastAxisDevice.h"
#include "tavdevsim/EdmMcuModel.h"
#include "tavdevsim/MotorControllerModel.h"
#include "tavdevsim/SimBoard.h"
#include "tavdevsim/StallwatchModel.h"
#include "tavrinolog/TavrinoLogger.h"
#include "testsupport/Wait.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// The simulated EDM unit with the microcontroller and its SEP handler, the FPGA's register block and the
// fast-axis motor, and the models behind them.
struct EdmUnit
{
    EdmUnit()
    {
        testsupport::waitUntil([this] { return sep.getHost()->isOk(); });
    }

    tavdevsim::SimBoard board;
    tgx::devio::BackendScope scope{board};
    tgx::TavrinoLogger logger{"rangeprobetest"};
    std::shared_ptr<tavdevsim::EdmMcuModel> mcuModel = std::make_shared<tavdevsim::EdmMcuModel>();
    std::shared_ptr<tavdevsim::MotorControllerModel> controller =
        std::make_shared<tavdevsim::MotorControllerModel>();
    std::shared_ptr<tavdevsim::StallwatchModel> stallwatch =
        std::make_shared<tavdevsim::StallwatchModel>(controller);
    // The models are on the board before the devices below open them.
    bool placed = place();
    tgx::SepHandler sep{logger};
    // The host exists once the handler has started; the microcontroller needs it.
    bool sepStarted = (sep.start(logger), true);
    tgx::EdmMcu mcu{*sep.getHost(), logger};
    tgx::Edm edm{logger};
    tgx::FastAxisDevice axis{logger};

private:
    bool place()
    {
        board.addI2cSlave(0, 0x20, mcuModel);
        board.addSpiDevice("/dev/spidev32766.0", controller);
        board.addCharDevice("/dev/stallwatch", stallwatch);
        return true;
    }
};

// The routines' clock runs ahead by every sleep they take (with a short real pause so that other
// threads go on); the hook sees the time passed since the start.
class VirtualTime
{
public:
    using Clock = RoutineTiming::Clock;

    explicit VirtualTime(std::function<void(std::chrono::milliseconds)> hook = {}) : m_hook(std::move(hook))
    {
        routineTiming().now = [this] {
            std::lock_guard<std::mutex> hold(m_mutex);
            return m_now;
        };
        routineTiming().sleep = [this](std::chrono::milliseconds d) {
            std::chrono::milliseconds passed;
            {
                std::lock_guard<std::mutex> hold(m_mutex);
                m_now += d;
                passed = std::chrono::duration_cast<std::chrono::milliseconds>(m_now - m_start);
            }
            if (m_hook) {
                m_hook(passed);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        };
    }
    ~VirtualTime() { routineTiming() = m_saved; }
    VirtualTime(const VirtualTime&) = delete;
    VirtualTime& operator=(const VirtualTime&) = delete;

private:
    RoutineTiming m_saved = routineTiming();
    std::function<void(std::chrono::milliseconds)> m_hook;
    std::mutex m_mutex;
    Clock::time_point m_start = Clock::now();
    Clock::time_point m_now = m_start;
};
