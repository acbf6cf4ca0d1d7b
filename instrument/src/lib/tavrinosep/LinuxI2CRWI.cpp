/*
 * Passes each transfer of the master connection on to one I2C address and returns the device's
 * count or error unchanged.
 */
#include "tavrinosep/LinuxI2CRWI.h"

namespace tgx::tavrinosep {

LinuxI2CRWI::LinuxI2CRWI(SystemI2C::Bus const& bus, unsigned char const& address, TavrinoLogger& logger)
    : m_i2c(bus, address, logger)
{
}

int LinuxI2CRWI::write(unsigned char* data, unsigned int length)
{
    return m_i2c.write(data, length);
}

int LinuxI2CRWI::read(unsigned char* buffer, unsigned int length)
{
    return m_i2c.read(buffer, length);
}

} // namespace tgx::tavrinosep
