/*
 * Opens the microcontroller, runs one task on it, prints the result to stdout and reports a
 * failure on stderr and through the exit code. Loading firmware ends with printVersions, so its
 * success also depends on the versions being readable.
 */
#include "edm/EdmPrograms.h"

#include "edm/EdmMcu.h"

#include <cstdio>
#include <string>

namespace tgx {

int printVersions(EdmMcu& mcu, unsigned speed)
{
    if (!mcu.open(0)) {
        std::fprintf(stderr, "Failed to open EDM MCU!\n");
        return c_edmExitMcuFailure;
    }
    std::string version;
    if (!mcu.readVersionKinetis(version)) {
        std::fprintf(stderr, "Failed to read version of Kinetis!\n");
        return c_edmExitMcuFailure;
    }
    std::printf("Version Kinetis : %s\n", version.c_str());
    // Each front end's version is read with the other one started, in the order the firmware expects.
    mcu.start(2, EdmMcu::EyesafeType1, true, speed);
    // The same string receives each version, so it is printed before the next read overwrites it.
    if (!mcu.readVersionNimbra1(version)) {
        std::fprintf(stderr, "Failed to read version of Nimbra 1!\n");
        return c_edmExitMcuFailure;
    }
    mcu.stop();
    std::printf("Version Nimbra 1: %s\n", version.c_str());
    mcu.start(1, EdmMcu::EyesafeType1, true, speed);
    if (!mcu.readVersionNimbra2(version)) {
        std::fprintf(stderr, "Failed to read version of Nimbra 2!\n");
        return c_edmExitMcuFailure;
    }
    std::printf("Version Nimbra 2: %s\n", version.c_str());
    mcu.close();
    return c_edmExitOk;
}

int loadNimbraFirmware(EdmMcu& mcu, unsigned speed, tavrinosep::SepHost* host, TavrinoLogger& logger)
{
    if (!mcu.open(0)) {
        std::fprintf(stderr, "Failed to open EDM MCU!\n");
        return c_edmExitMcuFailure;
    }
    std::printf("Loading firmware to Nimbras...\n");
    // A missing host counts as a failed load; it is tested first because the loader is given a
    // reference.
    if (!host || !EdmMcu::firmwareLoader(*host, logger)) {
        std::fprintf(stderr, "Failed to load firmware to Nimbras!\n");
        return c_edmExitMcuFailure;
    }
    std::printf("Done.\n");
    // Closed first because printVersions opens the microcontroller itself.
    mcu.close();
    return printVersions(mcu, speed);
}

} // namespace tgx
