#pragma once

#include "i2c/SystemI2C.h"
#include "tavrinosep/TavrinoHTMI2CMasterConnection.h"

namespace tgx::tavrinosep {

// The link's bytes over an i2c-dev bus: one read or write transaction per call.
class LinuxI2CRWI : public I2CMasterConnectionC::ReadWriteI
{
public:
    LinuxI2CRWI(SystemI2C::Bus const& bus, unsigned char const& address, TavrinoLogger& logger);

    int write(unsigned char* data, unsigned int length) override;
    int read(unsigned char* buffer, unsigned int length) override;

private:
    SystemI2C m_i2c;
};

} // namespace tgx::tavrinosep
