/*
 * Gives a test a running SEP host that talks to a simulated microcontroller; construction returns
 * after waiting for the host to report ok, and destruction cancels it and joins its thread.
 */
#pragma once

#include "tavdevsim/EdmMcuModel.h"
#include "tavdevsim/SimBoard.h"
#include "tavrinolog/TavrinoLogger.h"
#include "tavrinosep/GpioActivator.h"
#include "tavrinosep/SepHost.h"
#include "testsupport/Wait.h"

#include <memory>
#include <thread>

// The simulated board with the EDM microcontroller model and a running host on bus 0 at 0x20, paced by
// GPIO 504.
struct EdmBoard
{
    EdmBoard()
    {
        board.addI2cSlave(0, 0x20, model);
        thread = std::thread([this] { host.run(); });
        testsupport::waitUntil([this] { return host.isOk(); });
    }
    ~EdmBoard()
    {
        host.cancel();
        thread.join();
    }
    // The order matters: the board's scope is in place before the activator and the host are
    // built, and outlives both.
    tavdevsim::SimBoard board;
    tgx::devio::BackendScope scope{board};
    tgx::TavrinoLogger logger{"edmtest"};
    std::shared_ptr<tavdevsim::EdmMcuModel> model = std::make_shared<tavdevsim::EdmMcuModel>();
    tgx::tavrinosep::GpioActivator activator{logger, 504, tgx::Gpio::Rising};
    tgx::tavrinosep::SepHost host{"RangeProbeSepHost", logger, tgx::SystemI2C::Bus0, 0x20,
                                  activator,           nullptr};
    std::thread thread;
};
