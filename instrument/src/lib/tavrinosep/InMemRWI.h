#pragma once

#include "Mal/Mal_Uti/MAL_HAL_I2cFramer.h"
#include "tavrinosep/TavrinoHTMI2CMasterConnection.h"

namespace tgx::tavrinosep {

// A loopback onto an in-process slave framer; every write is dumped in hex on standard output.
class InMemRWI : public I2CMasterConnectionC::ReadWriteI
{
public:
    explicit InMemRWI(MAL::HAL::I2cFramerC& framer) : m_framer(framer) {}

    int write(unsigned char* data, unsigned int length) override;
    int read(unsigned char* buffer, unsigned int length) override;

private:
    MAL::HAL::I2cFramerC& m_framer;
};

} // namespace tgx::tavrinosep
