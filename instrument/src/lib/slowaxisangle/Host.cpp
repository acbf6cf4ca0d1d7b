/*
 * Hands the base class its fixed name, bus and address along with the caller's arguments.
 */
#include "slowaxisangle/Host.h"

namespace tgx::slowaxisangle {

Host::Host(TavrinoLogger& logger, tavrinosep::Activator& activator, std::function<void()> onConnect)
    : SepHost("SASepHost", logger, SystemI2C::Bus1, c_address, activator, std::move(onConnect))
{
}

} // namespace tgx::slowaxisangle
