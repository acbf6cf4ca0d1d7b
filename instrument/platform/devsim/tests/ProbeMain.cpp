#include "i2c/SystemI2C.h"
#include "tavrinolog/TavrinoLogger.h"

#include <cstdio>
#include <exception>

// A program run by the test of the -devsim build rule: reads the queue length of the SEP slave at
// bus 0, address 0x20, and acknowledges it.
int devsim_probeMain(int, char**)
{
    try {
        tgx::TavrinoLogger logger("devsim_probe");
        tgx::SystemI2C i2c(tgx::SystemI2C::Bus0, 0x20, logger);
        unsigned char length[2] = {0xff, 0xff};
        const int got = i2c.read(length, 2);
        unsigned char ack = 0x04;
        i2c.write(&ack, 1);
        std::printf("read %d: length %d\n", got, length[0] | (length[1] << 8));
        return 0;
    } catch (const std::exception& error) {
        std::printf("failed: %s\n", error.what());
        return 2;
    }
}
