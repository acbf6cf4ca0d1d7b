#pragma once

#include "tavrinosep/SepHost.h"

#include <functional>

namespace tgx::slowaxisangle {

// The SEP host of the slow-axis microcontroller: "SASepHost" on I2C bus 1 at 0x65.
class Host : public tavrinosep::SepHost
{
public:
    static constexpr unsigned char c_address = 0x65;

    Host(TavrinoLogger& logger, tavrinosep::Activator& activator, std::function<void()> onConnect);
};

} // namespace tgx::slowaxisangle
